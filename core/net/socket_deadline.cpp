#include "core/net/socket_deadline.hpp"

#include <boost/asio/steady_timer.hpp>

namespace kelvra::net {

namespace asio = boost::asio;

struct SocketDeadline::State {
  State(asio::ip::tcp::socket& s, OnExpiry action) : socket(&s), timer(s.get_executor()), on_expiry(action) {}
  asio::ip::tcp::socket* socket;  // null once the deadline is gone
  asio::steady_timer timer;
  OnExpiry on_expiry;
  unsigned generation = 0;  // a wait that completes for an older arm does nothing
  bool passed = false;
};

SocketDeadline::SocketDeadline(asio::ip::tcp::socket& socket, OnExpiry on_expiry)
    : state_(std::make_shared<State>(socket, on_expiry)) {}

SocketDeadline::SocketDeadline(asio::ip::tcp::socket& socket, std::chrono::steady_clock::duration limit,
                               OnExpiry on_expiry)
    : SocketDeadline(socket, on_expiry) {
  arm(limit);
}

SocketDeadline::~SocketDeadline() {
  state_->socket = nullptr;
  disarm();
}

void SocketDeadline::arm(std::chrono::steady_clock::duration limit) {
  const unsigned generation = ++state_->generation;
  state_->timer.expires_after(limit);
  state_->timer.async_wait([state = state_, generation](const boost::system::error_code& ec) {
    // A handler queued just before the deadline was dropped or re-armed finds it so.
    if (ec || generation != state->generation || !state->socket) return;
    state->passed = true;
    boost::system::error_code ignored;
    if (state->on_expiry == OnExpiry::ShutDown) state->socket->shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    else state->socket->cancel(ignored);
  });
}

void SocketDeadline::disarm() {
  ++state_->generation;
  state_->timer.cancel();
}

bool SocketDeadline::passed() const { return state_->passed; }

}  // namespace kelvra::net
