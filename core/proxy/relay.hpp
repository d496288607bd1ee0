// Moving bytes between a client and its outbound stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include <boost/asio/awaitable.hpp>

#include "core/common/stream.hpp"
#include "core/proxy/auto_proxy_stream.hpp"
#include "core/proxy/connection_log.hpp"

namespace kelvra::proxy {

// The most one relay read takes.
inline constexpr std::size_t kRelayReadSize = 64 * 1024;

// The relay behind every client connection. For a proxied stream it first waits up to
// 500 ms for the client's first data (up to 4096 bytes) and writes it, or an empty write
// that sends the protocol's request header alone; a client that closes first gets no
// request sent at all. Then it copies both ways. Errors of the copy phase end the relay
// but are not returned.
// Copying: a direction that reads the end of its source flushes and shuts down the write
// side of its destination (half-close) and the other direction goes on; an error in either
// direction ends both at once. A direction waits for its source to become readable holding
// no buffer and, over a TCP socket, no coroutine frame either (both directions wait from
// the relay's frame); it borrows a buffer from the thread's pool for one read and the
// writes of what it read. With `totals`, the payload bytes each way are added there (for
// the connection log); `totals` must outlive the relay.
boost::asio::awaitable<Status> relay_tcp(AsyncStream& client, AutoProxyStream outbound, RelayTotals* totals = nullptr);

}  // namespace kelvra::proxy
