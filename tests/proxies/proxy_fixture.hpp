// Local SOCKS and HTTP servers on loopback, connecting through a test connector.
#pragma once

#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/common/error_kinds.hpp"
#include "core/inbound/http/http_server.hpp"
#include "core/inbound/socks/socks_server.hpp"
#include "core/net/tcp_stream.hpp"
#include "core/runtime/runtime.hpp"
#include "core/runtime/task.hpp"
#include "tests/support/peer_process.hpp"

namespace kelvra::test {

// Connects directly; "localhost" names resolve to 127.0.0.1. Blocked targets are refused
// with "block"; with `proxied` set the stream is counted as a proxied one. The test thread
// changes these settings while the workers connect.
class TestConnector final : public proxy::TargetConnector {
 public:
  std::atomic<bool> proxied = false;
  std::atomic<bool> no_focus = false;
  // Every proxied stream this connector makes shares this one counter, so its totals add up over
  // all connections of a test. Direct streams are not given it.
  std::shared_ptr<routing::FlowCounter> counter = std::make_shared<routing::FlowCounter>();

  void block(std::string target) {
    std::lock_guard lock(mutex_);
    blocked_.insert(std::move(target));
  }
  void unblock_all() {
    std::lock_guard lock(mutex_);
    blocked_.clear();
  }
  bool is_blocked(const std::string& target) {
    std::lock_guard lock(mutex_);
    return blocked_.contains(target);
  }

  boost::asio::awaitable<Result<proxy::AutoProxyStream>> connect(const Address& target) override {
    namespace asio = boost::asio;
    // Checked before the blocked list: a target that is also blocked then fails with
    // NoFocusOutbound, not with "block".
    if (no_focus) co_return fail(make_error(InboundErrorKind::NoFocusOutbound));
    if (is_blocked(to_string(target))) co_return fail(io_other("block"));
    asio::ip::tcp::endpoint endpoint;
    if (const auto* name = std::get_if<DomainName>(&target)) {
      // No resolver is involved. Any name but "localhost" fails here, so a test cannot come to
      // depend on DNS.
      if (name->host != "localhost") co_return fail(io_other("unknown test host"));
      endpoint = {asio::ip::address_v4::loopback(), name->port};
    } else {
      endpoint = std::get<SocketAddress>(target).tcp();
    }
    const auto this_executor = co_await asio::this_coro::executor;
    asio::ip::tcp::socket socket(this_executor);
    boost::system::error_code ec;
    // The error lands in `ec` instead of being thrown, so a refused connection comes back to the
    // caller as an ordinary failed Result.
    co_await socket.async_connect(endpoint, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return fail(io_error_from(ec));
    StreamPtr stream = std::make_unique<net::TcpStream>(std::move(socket));
    if (proxied) stream = std::make_unique<proxy::CountedStream>(std::move(stream), counter);
    co_return proxy::AutoProxyStream{std::move(stream), proxied};
  }

 private:
  std::mutex mutex_;
  std::set<std::string> blocked_;
};

// Runs a SOCKS and an HTTP accept loop on the runtime's workers, fresh for each test. Both start
// with the same connector, so settings changed on it reach both ports.
class LocalProxyFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace asio = boost::asio;
    connector = std::make_shared<TestConnector>();
    auto http = http::new_http_service(connector);
    http_service = http;
    auto shared = std::make_shared<socks::SocksShared>();
    shared->config.mode = socks::InboundMode::TcpAndUdp;
    // SetUp opens no UDP socket. This is the address that the reply to a UDP ASSOCIATE reports.
    shared->config.udp_bind = SocketAddress{asio::ip::address_v4::loopback(), 1086};
    shared->connector = connector;
    shared->http = http;
    socks_shared = shared;

    asio::ip::tcp::acceptor socks(runtime.context(), {asio::ip::address_v4::loopback(), 0});
    asio::ip::tcp::acceptor http_listener(runtime.context(), {asio::ip::address_v4::loopback(), 0});
    // Port 0 let the system pick free ports, which must be read before the acceptors are moved
    // into their tasks. Both acceptors are already listening, so a client may connect before the
    // loops first run.
    socks_port = socks.local_endpoint().port();
    http_port = http_listener.local_endpoint().port();
    socks_task = runtime::spawn(
        runtime.executor(), socks::socks_accept_loop(net::TcpListener{std::move(socks), accept_options}, socks_shared));
    http_task = runtime::spawn(
        runtime.executor(), http::http_accept_loop(net::TcpListener{std::move(http_listener), accept_options}, http));
  }

  // Declared before the task handles and so destroyed after them: the handles are dropped while
  // the runtime they belong to still exists.
  runtime::Runtime runtime;
  // The engine's own: keep-alive of 15 s, no-delay off (and set so).
  net::AcceptOpts accept_options{
      .send_buffer_size = {}, .recv_buffer_size = {}, .keepalive = std::chrono::seconds(15), .nodelay = false};
  std::shared_ptr<TestConnector> connector;
  std::shared_ptr<http::HttpService> http_service;  // the HTTP port's; the SOCKS port shares it
  std::shared_ptr<socks::SocksShared> socks_shared;
  std::uint16_t socks_port = 0;
  std::uint16_t http_port = 0;
  runtime::TaskHandle socks_task;
  runtime::TaskHandle http_task;
};

}  // namespace kelvra::test
