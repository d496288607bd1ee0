// Moving bytes between a client and its outbound stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include <boost/asio/awaitable.hpp>

#include "core/common/stream.hpp"
#include "core/proxy/auto_proxy_stream.hpp"

namespace kelvra {

struct CopyCounts {
  std::uint64_t to_client = 0;    // outbound -> client
  std::uint64_t to_outbound = 0;  // client -> outbound
};

// Copies both ways until both directions have ended. A direction that reads the end of
// its source flushes and shuts down the write side of its destination (half-close) and
// the other direction goes on. An error in either direction ends both at once.
// Buffers are allocated once per call.
boost::asio::awaitable<Result<CopyCounts>> copy_bidirectional(AsyncStream& outbound,
                                                              AsyncStream& client,
                                                              std::size_t to_client_buffer,
                                                              std::size_t to_outbound_buffer);

// The relay behind every client connection. For a proxied stream it first waits up to
// 500 ms for the client's first data (up to 4096 bytes) and writes it, or an empty write
// that sends the protocol's request header alone; a client that closes first gets no
// request sent at all. Then it copies both ways with buffers sized for the outbound's
// framing. Errors of the copy phase end the relay but are not returned.
boost::asio::awaitable<Status> relay_tcp(AsyncStream& client, AutoProxyStream outbound);

// Buffer sizes of the copy phase for a proxied stream.
std::size_t to_client_buffer_size(const AsyncStream& outbound);
std::size_t to_outbound_buffer_size(const AsyncStream& outbound);

}  // namespace kelvra
