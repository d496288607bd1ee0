// The socket-level time limit: a deadline on whatever is pending on one socket, with no
// task of its own (one timer, no coroutine), where a stream's own reads and writes need
// one. A deadline on an awaitable operation is `with_timeout` (core/common/timeout.hpp).
#pragma once

#include <chrono>
#include <memory>

#include <boost/asio/ip/tcp.hpp>

namespace kelvra::net {

// The time a client of the local proxy servers has, from its connection (or from the
// first byte of a later request on a kept-alive HTTP connection), to send its whole
// greeting, request or request head.
inline constexpr auto kHandshakeLimit = std::chrono::seconds(10);

class SocketDeadline {
 public:
  // What the deadline does to the socket when it passes.
  enum class OnExpiry {
    // Cancels every operation pending on the socket: they complete with operation_aborted.
    CancelOperations,
    // Shuts the socket down both ways: a read waiting on the peer, and every later one,
    // sees the end of the stream, and the connection ends the ordinary way. A client that
    // sends half a greeting or half a request head thus cannot keep its connection.
    ShutDown,
  };

  // Not armed yet. `socket` must outlive the deadline and be served on its own executor.
  SocketDeadline(boost::asio::ip::tcp::socket& socket, OnExpiry on_expiry);
  // Armed with `limit` from now.
  SocketDeadline(boost::asio::ip::tcp::socket& socket, std::chrono::steady_clock::duration limit,
                 OnExpiry on_expiry = OnExpiry::CancelOperations);
  ~SocketDeadline();
  SocketDeadline(const SocketDeadline&) = delete;
  SocketDeadline& operator=(const SocketDeadline&) = delete;

  // Starts (or restarts) the limit of `limit` from now.
  void arm(std::chrono::steady_clock::duration limit);
  // Stops the limit; the socket runs on without one.
  void disarm();
  // True once the limit has passed and acted on the socket.
  bool passed() const;

 private:
  struct State;  // shared with the timer's handler, which may run after this object is gone
  std::shared_ptr<State> state_;
};

}  // namespace kelvra::net
