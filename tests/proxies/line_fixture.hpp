// The local HTTP and SOCKS ports on the engine's own rule connector, with a real line: an
// ss-server on loopback as the focus outbound. The proxy mode decides what goes through
// it (the test context has no rules: mode 0 sends everything through the line, mode 2
// everything direct); the flow counter shows what did.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>

#include "core/inbound/http/http_server.hpp"
#include "core/inbound/socks/socks_server.hpp"
#include "core/outbound/server_link.hpp"
#include "core/proxy/rule_target_connector.hpp"
#include "core/runtime/runtime.hpp"
#include "core/runtime/task.hpp"
#include "tests/support/peer_process.hpp"
#include "tests/support/test_context.hpp"

namespace kelvra::test {

// Puts a local HTTP and a local SOCKS listener in front of one rule connector whose focus outbound
// is a live ss-server. SetUp fills the focus slot, builds the connector from it and the shared
// context, then spawns both accept loops on the runtime. A test switches routes through that
// context while the loops run, and compares the flow counters before and after a request to learn
// which way it went.
inline constexpr std::int8_t kModeAllThroughLine = 0;
inline constexpr std::int8_t kModeAllDirect = 2;

class LineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace asio = boost::asio;
    if (!have_program("ss-server")) GTEST_SKIP() << "needs ss-server";
    ss_port = free_tcp_port();
    ss = std::make_unique<ChildProcess>(std::vector<std::string>{
        "ss-server", "-s", "127.0.0.1", "-p", std::to_string(ss_port), "-k", "line-test", "-m", "aes-256-gcm"});
    ASSERT_TRUE(wait_for_tcp_port(ss_port, std::chrono::seconds(30), ss.get()));
    // userinfo: base64("aes-256-gcm:line-test")
    auto line =
        outbound::parse_server_link("ss://YWVzLTI1Ni1nY206bGluZS10ZXN0@127.0.0.1:" + std::to_string(ss_port) + "#line");
    ASSERT_TRUE(line) << line.error().text();
    focus->store(std::make_shared<const proxy::FocusOutbound>(proxy::FocusOutbound{"line", std::move(*line)}));

    auto connector = proxy::make_rule_target_connector(context, focus);
    // Both ports share this one service, and with it the pool of idle upstream connections: one
    // opened for a request on the SOCKS port can serve a later request on the HTTP port.
    http = http::new_http_service(connector);
    auto shared = std::make_shared<socks::SocksShared>();
    shared->config.mode = socks::InboundMode::Tcp;
    shared->connector = connector;
    shared->http = http;
    // Port 0 lets the kernel pick a free port for each listener. The chosen numbers must be read
    // before the acceptors are moved into their loops.
    asio::ip::tcp::acceptor socks(runtime.context(), {asio::ip::address_v4::loopback(), 0});
    asio::ip::tcp::acceptor http_listener(runtime.context(), {asio::ip::address_v4::loopback(), 0});
    socks_port = socks.local_endpoint().port();
    http_port = http_listener.local_endpoint().port();
    const net::AcceptOpts options{
        .send_buffer_size = {}, .recv_buffer_size = {}, .keepalive = std::chrono::seconds(15), .nodelay = false};
    socks_task = runtime::spawn(runtime.executor(),
                                socks::socks_accept_loop(net::TcpListener{std::move(socks), options}, shared));
    http_task = runtime::spawn(runtime.executor(),
                               http::http_accept_loop(net::TcpListener{std::move(http_listener), options}, http));
  }

  void set_mode(std::int8_t mode) { context->control->proxy_mode.store(mode); }
  // Sums both directions, so compare two readings: a direct request leaves the sum unchanged, one
  // through the line raises it.
  std::uint64_t line_bytes() const { return context->flow->uploaded.load() + context->flow->downloaded.load(); }

  std::shared_ptr<routing::AppContext> context = make_test_context(kModeAllDirect);
  std::shared_ptr<proxy::FocusSlot> focus = std::make_shared<proxy::FocusSlot>();
  std::uint16_t ss_port = 0;
  std::unique_ptr<ChildProcess> ss;
  // Members are destroyed in reverse order, so the task handles and the service go before the
  // runtime, and the ss-server process object goes after it.
  runtime::Runtime runtime;
  std::shared_ptr<http::HttpService> http;
  std::uint16_t socks_port = 0;
  std::uint16_t http_port = 0;
  runtime::TaskHandle socks_task;
  runtime::TaskHandle http_task;
};

// Descriptors this process holds now.
inline int open_descriptor_count() {
  // F_GETFD fails with -1 on a number that is not open, so each open descriptor adds one. Numbers
  // from 65536 up are not looked at.
  int n = 0;
  for (int fd = 0; fd < 65536; ++fd) n += fcntl(fd, F_GETFD) != -1;
  return n;
}

}  // namespace kelvra::test
