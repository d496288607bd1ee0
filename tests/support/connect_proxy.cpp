/*
 * Runs a CONNECT proxy on its own thread with one I/O context. The accept loop starts a tunnel
 * task for each client, which reads the request header, records it, dials the port on loopback and
 * then copies bytes both ways. The record is shared between that thread and the test's calls, so
 * it is touched only under its mutex.
 */
#include "tests/support/connect_proxy.hpp"

#include <array>
#include <mutex>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace kelvra::test {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// Held by shared_ptr, so the accept loop and each tunnel keep the record alive on their own.
struct ConnectProxy::Shared {
  std::mutex mutex;
  std::vector<std::string> targets;
  std::vector<std::string> authorizations;
};

namespace {

asio::awaitable<void> pump(tcp::socket& from, tcp::socket& to) {
  std::array<char, 16384> buffer;
  boost::system::error_code ec;
  for (;;) {
    const auto n = co_await from.async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
    co_await asio::async_write(to, asio::buffer(buffer.data(), n), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
  }
  // Passes on the end of stream as a half-close: the other direction can still carry data, such as
  // a reply sent after the request side has finished.
  to.shutdown(tcp::socket::shutdown_send, ec);
}

asio::awaitable<void> tunnel(std::shared_ptr<ConnectProxy::Shared> shared, tcp::socket client) {
  using namespace asio::experimental::awaitable_operators;
  boost::system::error_code ec;
  boost::beast::flat_buffer buffer;
  http::request_parser<http::empty_body> parser;
  co_await http::async_read_header(client, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
  if (ec || parser.get().method() != http::verb::connect) co_return;
  const std::string target(parser.get().target());
  {
    std::lock_guard lock(shared->mutex);
    shared->targets.push_back(target);
    // A missing header is stored as an empty string, so entry i here belongs to entry i of the
    // targets. Both are recorded before dialing, so failed targets are listed too.
    shared->authorizations.emplace_back(parser.get()[http::field::proxy_authorization]);
  }
  // Loopback targets only: this proxy never reaches beyond the test machine.
  const auto colon = target.rfind(':');
  tcp::socket upstream(client.get_executor());
  if (colon == std::string::npos) co_return;
  const auto port = static_cast<std::uint16_t>(std::stoi(target.substr(colon + 1)));
  co_await upstream.async_connect({asio::ip::make_address("127.0.0.1"), port},
                                  asio::redirect_error(asio::use_awaitable, ec));
  // Chosen before the write below, which overwrites ec with its own result.
  const std::string answer = ec ? "HTTP/1.1 502 Bad Gateway\r\n\r\n" : "HTTP/1.1 200 Connection established\r\n\r\n";
  co_await asio::async_write(client, asio::buffer(answer), asio::redirect_error(asio::use_awaitable, ec));
  if (ec || !upstream.is_open()) co_return;
  co_await (pump(client, upstream) && pump(upstream, client));
}

asio::awaitable<void> accept_loop(std::shared_ptr<ConnectProxy::Shared> shared, tcp::acceptor acceptor) {
  for (;;) {
    boost::system::error_code ec;
    auto socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    asio::co_spawn(acceptor.get_executor(), tunnel(shared, std::move(socket)), asio::detached);
  }
}

}  // namespace

ConnectProxy::ConnectProxy() : shared_(std::make_shared<Shared>()) {
  // Port 0 lets the kernel choose. The socket listens before the thread starts, so a client may
  // connect as soon as the constructor returns.
  tcp::acceptor acceptor(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  port_ = acceptor.local_endpoint().port();
  asio::co_spawn(io_, accept_loop(shared_, std::move(acceptor)), asio::detached);
  thread_ = std::thread([this] { io_.run(); });
}

ConnectProxy::~ConnectProxy() {
  // Stopping makes run() return even with tunnels open. The join must follow, since the thread
  // uses io_ and destroying a joinable std::thread terminates the program.
  io_.stop();
  thread_.join();
}

std::vector<std::string> ConnectProxy::targets() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->targets;
}

std::vector<std::string> ConnectProxy::authorizations() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->authorizations;
}

}  // namespace kelvra::test
