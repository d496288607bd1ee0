/*
 * Runs one timer whose handler shares State with the deadline, so a late handler still finds valid
 * memory. Nothing is locked: arm, disarm and the handler rely on running on the socket's executor.
 */
#include "core/net/handshake_deadline.hpp"

namespace kelvra::net {

namespace asio = boost::asio;

struct HandshakeDeadline::State {
  explicit State(asio::ip::tcp::socket& s) : socket(&s), timer(s.get_executor()) {}
  asio::ip::tcp::socket* socket;  // null once the deadline is gone
  asio::steady_timer timer;
  unsigned generation = 0;  // a wait that completes for an older arm does nothing
  bool passed = false;
};

HandshakeDeadline::HandshakeDeadline(asio::ip::tcp::socket& socket) : state_(std::make_shared<State>(socket)) {}

HandshakeDeadline::~HandshakeDeadline() {
  // Cancelling cannot recall a handler already queued as expired; the null pointer keeps it off
  // the socket.
  state_->socket = nullptr;
  disarm();
}

void HandshakeDeadline::arm(std::chrono::steady_clock::duration limit) {
  const unsigned generation = ++state_->generation;
  state_->timer.expires_after(limit);
  state_->timer.async_wait([state = state_, generation](const boost::system::error_code& ec) {
    if (ec || generation != state->generation || !state->socket) return;
    state->passed = true;
    boost::system::error_code ignored;
    state->socket->shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  });
}

void HandshakeDeadline::disarm() {
  ++state_->generation;
  state_->timer.cancel();
}

// Stays true once set, even after another arm.
bool HandshakeDeadline::passed() const { return state_->passed; }

}  // namespace kelvra::net
