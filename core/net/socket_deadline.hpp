// A time limit on the operations pending on one socket, without a task of its own.
#pragma once

#include <chrono>
#include <memory>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

namespace kelvra::net {

// While it lives, cancels every operation pending on `socket` once `limit` has passed;
// a cancelled operation then completes with operation_aborted and passed() is true.
// Cheaper than running the operation beside a timer in a task group: one timer, no
// coroutine. The socket must outlive it.
class SocketDeadline {
 public:
  SocketDeadline(boost::asio::ip::tcp::socket& socket, std::chrono::steady_clock::duration limit);
  ~SocketDeadline();
  SocketDeadline(const SocketDeadline&) = delete;
  SocketDeadline& operator=(const SocketDeadline&) = delete;

  // True once the limit has passed and the socket's operations were cancelled.
  bool passed() const { return state_->passed; }

 private:
  // Shared with the timer's handler, which may run after this object is gone.
  struct State {
    boost::asio::ip::tcp::socket* socket = nullptr;
    bool passed = false;
  };

  std::shared_ptr<State> state_;
  boost::asio::steady_timer timer_;
};

}  // namespace kelvra::net
