// Options of outbound sockets and of listeners, and the interface pinning of
// outbound sockets.
//
// Every outbound socket leaves through the physical interface found at engine
// set-up (SO_BINDTODEVICE), except sockets to loopback destinations, which are
// never pinned: a pinned socket cannot reach 127.0.0.1 on Linux.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include <boost/asio/ip/address.hpp>

#include "core/common/error.hpp"

namespace kelvra::net {

struct ConnectOpts {
  // The interface outbound sockets are pinned to (the index stands in for the
  // Windows interface LUID).
  std::optional<std::uint32_t> interface_index;
  // Bound with port 0 before connecting, only when of the target's family.
  std::optional<boost::asio::ip::address> bind_addr;
  std::optional<std::uint32_t> send_buffer_size;
  std::optional<std::uint32_t> recv_buffer_size;
  bool nodelay = false;
  // Keep-alive idle time and probe interval, both this long.
  std::optional<std::chrono::milliseconds> keepalive;
};

struct AcceptOpts {
  std::optional<std::uint32_t> send_buffer_size;
  std::optional<std::uint32_t> recv_buffer_size;
  std::optional<std::chrono::milliseconds> keepalive;
  bool nodelay = false;  // applied to every accepted socket, also when off
};

// Pins the socket `fd` to the interface with `interface_index`. Failures are
// InvalidInput "invalid interface luid" (no such interface), "invalid interface
// name" (index 0), or the system error of setsockopt.
Status bind_socket_to_interface(int fd, std::uint32_t interface_index);

// Buffer sizes and the optional bind address of `options` (in this order).
Status apply_socket_options(int fd, bool ipv6, const ConnectOpts& options);

// TCP_NODELAY and keep-alive on a connected or accepted socket.
Status apply_stream_options(int fd, bool nodelay, bool set_nodelay_when_off,
                            std::optional<std::chrono::milliseconds> keepalive);

}  // namespace kelvra::net
