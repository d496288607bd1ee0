#include "core/net/socket_deadline.hpp"

namespace kelvra::net {

SocketDeadline::SocketDeadline(boost::asio::ip::tcp::socket& socket, std::chrono::steady_clock::duration limit)
    : state_(std::make_shared<State>(State{&socket, false})), timer_(socket.get_executor(), limit) {
  timer_.async_wait([state = state_](const boost::system::error_code& ec) {
    // A handler queued just before the deadline was dropped finds no socket.
    if (ec || state->socket == nullptr) return;
    state->passed = true;
    boost::system::error_code ignored;
    state->socket->cancel(ignored);
  });
}

SocketDeadline::~SocketDeadline() {
  state_->socket = nullptr;
  timer_.cancel();
}

}  // namespace kelvra::net
