/*
 * Runs a plain TCP echo service on a loopback port, driven by one background thread. The
 * constructor queues the accept loop before starting that thread, so run() has work from the
 * start. Each accepted connection gets its own coroutine on the same io_context.
 */
#include "tests/support/tls_echo_server.hpp"

#include <thread>

#include <boost/asio.hpp>

namespace kelvra::test {

namespace asio = boost::asio;
using asio::ip::tcp;

struct EchoServer::Impl {
  asio::io_context io;
  // Port 0 lets the system pick a free port, which port() reads back.
  tcp::acceptor acceptor{io, {asio::ip::address_v4::loopback(), 0}};
  std::thread thread;

  static asio::awaitable<void> echo(tcp::socket socket) {
    std::array<char, 16384> buf;
    boost::system::error_code ec;
    socket.set_option(tcp::no_delay(true), ec);
    for (;;) {
      auto n = co_await socket.async_read_some(asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
      // End of stream arrives as an error too, so a client's half-close ends the loop and is
      // answered with ours.
      if (ec) break;
      co_await asio::async_write(socket, asio::buffer(buf.data(), n), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
    }
    socket.shutdown(tcp::socket::shutdown_send, ec);
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto socket = co_await acceptor.async_accept(asio::use_awaitable);
      asio::co_spawn(io, echo(std::move(socket)), asio::detached);
    }
  }
};

EchoServer::EchoServer() : impl_(std::make_unique<Impl>()) {
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

EchoServer::~EchoServer() {
  // The accept loop has no end of its own, so run() returns only after stop(), and join() would
  // otherwise block.
  impl_->io.stop();
  impl_->thread.join();
}

std::uint16_t EchoServer::port() const { return impl_->acceptor.local_endpoint().port(); }

}  // namespace kelvra::test
