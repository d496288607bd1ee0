/*
 * Applies options to raw descriptors and returns at the first failure, leaving what was already
 * set in place. On an outbound TCP connection, pinning and apply_socket_options come before the
 * connect and apply_stream_options after it.
 */
#include "core/net/socket_options.hpp"

#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kelvra::net {
namespace {

// Must run straight after the failing call, before another one overwrites errno.
Error last_system_error() { return io_error_from(std::error_code(errno, std::system_category())); }

Status set_int(int fd, int level, int name, int value) {
  if (setsockopt(fd, level, name, &value, sizeof value) != 0) return fail(last_system_error());
  return {};
}

}  // namespace

Status bind_socket_to_interface(int fd, std::uint32_t interface_index) {
  if (interface_index == 0) return fail(io_error(IoErrorKind::InvalidInput, "invalid interface name"));
  char name[IF_NAMESIZE] = {};
  // SO_BINDTODEVICE takes a name, not an index; an index whose interface is gone fails here.
  if (if_indextoname(interface_index, name) == nullptr)
    return fail(io_error(IoErrorKind::InvalidInput, "invalid interface luid"));
  if (setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, name, static_cast<socklen_t>(std::strlen(name))) != 0)
    return fail(last_system_error());
  return {};
}

Status apply_socket_options(int fd, bool ipv6, const ConnectOpts& options) {
  // A bind address of the other family is skipped without an error, leaving the source address to
  // the system.
  if (options.bind_addr && options.bind_addr->is_v6() == ipv6) {
    // Zeroed storage leaves the port at 0, so the system picks a free one.
    sockaddr_storage storage{};
    socklen_t len = 0;
    if (ipv6) {
      auto* sa = reinterpret_cast<sockaddr_in6*>(&storage);
      sa->sin6_family = AF_INET6;
      const auto bytes = options.bind_addr->to_v6().to_bytes();
      std::memcpy(&sa->sin6_addr, bytes.data(), bytes.size());
      len = sizeof(sockaddr_in6);
    } else {
      auto* sa = reinterpret_cast<sockaddr_in*>(&storage);
      sa->sin_family = AF_INET;
      const auto bytes = options.bind_addr->to_v4().to_bytes();
      std::memcpy(&sa->sin_addr, bytes.data(), bytes.size());
      len = sizeof(sockaddr_in);
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&storage), len) != 0) return fail(last_system_error());
  }
  if (options.send_buffer_size)
    if (auto s = set_int(fd, SOL_SOCKET, SO_SNDBUF, static_cast<int>(*options.send_buffer_size)); !s) return s;
  // TCP settles window scaling in the handshake, so a large receive buffer has full effect only
  // when set before connecting.
  if (options.recv_buffer_size)
    if (auto s = set_int(fd, SOL_SOCKET, SO_RCVBUF, static_cast<int>(*options.recv_buffer_size)); !s) return s;
  return {};
}

Status apply_stream_options(int fd, bool nodelay, bool set_nodelay_when_off,
                            std::optional<std::chrono::milliseconds> keepalive) {
  // With both flags false the option is left untouched; `set_nodelay_when_off` makes it write an
  // explicit 0.
  if (nodelay || set_nodelay_when_off)
    if (auto s = set_int(fd, IPPROTO_TCP, TCP_NODELAY, nodelay ? 1 : 0); !s) return s;
  if (keepalive) {
    // Linux counts keep-alive periods in whole seconds; round up so a period is never 0.
    const auto ms = std::min<std::int64_t>(keepalive->count(), 4'294'967'295LL);
    // 1500 ms gives (1500 + 999) / 1000 = 2 s, and 0 ms is raised to 1. The cap above limits the
    // result to 4294968, which fits an int.
    const int seconds = static_cast<int>(std::max<std::int64_t>(1, (ms + 999) / 1000));
    if (auto s = set_int(fd, SOL_SOCKET, SO_KEEPALIVE, 1); !s) return s;
    if (auto s = set_int(fd, IPPROTO_TCP, TCP_KEEPIDLE, seconds); !s) return s;
    // The probe count is not set, so how soon a dead peer is dropped also depends on the system's
    // default.
    if (auto s = set_int(fd, IPPROTO_TCP, TCP_KEEPINTVL, seconds); !s) return s;
  }
  return {};
}

}  // namespace kelvra::net
