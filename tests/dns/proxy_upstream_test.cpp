// The "proxy" strategy end to end: questions go through a real shadowsocks
// server (ss-server -u) or a SOCKS5 line (ss-local -u in front of it) to the
// test's own unbound, all on loopback.
#include <gtest/gtest.h>

#include <thread>

#include "core/dns/build_resolver.hpp"
#include "core/inbound/dns/outbound_path.hpp"
#include "core/inbound/dns/resolver.hpp"
#include "core/outbound/shadowsocks/server_config.hpp"
#include "tests/dns/queries.hpp"
#include "tests/dns/unbound_peer.hpp"
#include "tests/support/async.hpp"
#include "tests/support/peer_process.hpp"
#include "tests/support/test_context.hpp"

namespace kelvra::dns {
namespace {

namespace asio = boost::asio;
using kelvra::test::ChildProcess;
using kelvra::test::have_program;
using kelvra::test::run_sync;
using kelvra::test::Serves;
using kelvra::test::start_on_free_ports;
using A4 = std::array<std::uint8_t, 4>;

constexpr const char* kMethod = "chacha20-ietf-poly1305";
constexpr const char* kPassword = "dns-upstream-test";

// Gives each test its own ss-server in front of the unbound peer that the whole program shares,
// plus a fresh context whose flow counter shows whether traffic passed through the line. A missing
// program skips the test instead of failing it.
class ProxyUpstream : public ::testing::Test {
 protected:
  void SetUp() override {
    peer_ = &test::shared_unbound_peer();
    if (!peer_->running()) GTEST_SKIP() << peer_->skip_reason();
    if (!have_program("ss-server") || !have_program("ss-local")) GTEST_SKIP() << "shadowsocks-libev missing";
    // One entry in the list of services asks for one port, so the command line uses ports[0]. The
    // port is kept in ss_port_ because a restart and the lines built later must name the same one.
    auto started = start_on_free_ports([](const std::vector<std::uint16_t>& ports) { return ss_server_argv(ports[0]); },
                                       {Serves::TcpAndUdp});
    ASSERT_TRUE(started) << started.error();
    ss_port_ = started->port();
    ss_server_ = std::move(started->process);
  }
  static std::vector<std::string> ss_server_argv(std::uint16_t port) {
    return {"ss-server", "-s", "127.0.0.1", "-p", std::to_string(port), "-k", kPassword, "-m", kMethod, "-u"};
  }
  // Again on the port it had (the line names it): a parallel test could take the port in
  // between, but only by chance, and then this fails instead of talking to the wrong server.
  void restart_ss_server() {
    // The new process is created before the assignment drops the old one, so a caller must have
    // reset ss_server_ first or both would want the same port.
    ss_server_ = std::make_unique<ChildProcess>(ss_server_argv(ss_port_));
    ASSERT_TRUE(ss_server_->wait_serving(ss_port_, Serves::TcpAndUdp)) << ss_server_->output();
  }

  // Asks `name` through `line` with the "proxy" strategy.
  std::vector<Message> ask(outbound::OutboundSettings line, std::vector<std::string> names,
                           const std::function<void(std::size_t)>& between = {}) {
    // The lambda is a temporary that lives until run_sync returns, which is what keeps its
    // captured references valid while the coroutine is suspended.
    return run_sync([&]() -> asio::awaitable<std::vector<Message>> {
      DnsResolver resolver;
      resolver.strategy = DnsStrategy::Proxy;
      resolver.direct = build_resolver({});
      auto opener = outbound_path_opener([line] { return std::optional(line); }, context_);
      const auto this_executor = co_await asio::this_coro::executor;
      // One Upstream serves the whole list of names, so a server that dies between two questions
      // has to be survived by the same object.
      resolver.upstream = std::make_shared<Upstream>(
          this_executor, SocketAddress{asio::ip::make_address("127.0.0.1"), peer_->udp_port()}, opener,
          std::chrono::seconds(2));
      std::vector<Message> answers;
      for (std::size_t i = 0; i < names.size(); ++i) {
        // Runs before question i is sent and blocks the coroutine, so a server stopped or
        // restarted here is already in its new state when the question leaves.
        if (between) between(i);
        auto asked = test::recursive_query(names[i], static_cast<std::uint16_t>(100 + i));
        auto answer = co_await answer_dns_request(resolver, std::move(asked));
        answers.push_back(std::move(answer));
      }
      co_return answers;
    }());
  }
  // Reads ss_port_, so it is usable only after SetUp has started the server.
  outbound::OutboundSettings ss_line() const {
    return *shadowsocks::split_identity_keys(SocketAddress{asio::ip::make_address("127.0.0.1"), ss_port_},
                                             *shadowsocks::find_method(kMethod), kPassword);
  }

  test::UnboundPeer* peer_ = nullptr;
  std::uint16_t ss_port_ = 0;
  std::unique_ptr<ChildProcess> ss_server_;
  std::shared_ptr<routing::AppContext> context_ = kelvra::test::make_test_context(0);
  // Initialised from context_, which therefore has to stay declared above it.
  std::shared_ptr<routing::FlowCounter> counter_ = context_->flow;
};

// The expected address is the zone's only A record for mail.example.test. The ASSERT lines return
// from this helper alone, so the calling test carries on after a failure here.
void expect_mail_answer(const Message& answer, std::uint16_t id) {
  EXPECT_EQ(answer.header.id, id);
  ASSERT_EQ(answer.header.rcode, 0);
  ASSERT_FALSE(answer.answers.empty());
  EXPECT_EQ(std::get<A4>(answer.answers[0].data), (A4{192, 0, 2, 25}));
}

TEST_F(ProxyUpstream, ShadowsocksLineAnswersCountsAndRecoversFromARestart) {
  auto answers = ask(ss_line(), {"mail.example.test", "mail.example.test", "mail.example.test"}, [&](std::size_t i) {
    if (i == 1) ss_server_.reset();  // the second question finds the server gone
    if (i == 2) restart_ss_server();
  });
  expect_mail_answer(answers[0], 100);
  EXPECT_EQ(answers[1].header.rcode, 2);  // SERVFAIL, not silence
  expect_mail_answer(answers[2], 102);
  EXPECT_GT(counter_->uploaded.load(), 0u);
  EXPECT_GT(counter_->downloaded.load(), 0u);
}

TEST_F(ProxyUpstream, Socks5LineAnswers) {
  // The SOCKS5 listener is ports[0], and behind it ss-local relays to the fixture's ss-server. The
  // process belongs to ss_local, which must stay in scope until the last answer is in.
  auto ss_local = start_on_free_ports(
      [&](const std::vector<std::uint16_t>& ports) {
        return std::vector<std::string>{"ss-local",
                                        "-s",
                                        "127.0.0.1",
                                        "-p",
                                        std::to_string(ss_port_),
                                        "-b",
                                        "127.0.0.1",
                                        "-l",
                                        std::to_string(ports[0]),
                                        "-k",
                                        kPassword,
                                        "-m",
                                        kMethod,
                                        "-u"};
      },
      {Serves::TcpAndUdp});
  ASSERT_TRUE(ss_local) << ss_local.error();
  const std::uint16_t socks_port = ss_local->port();
  auto answers = ask(outbound::Socks5Config{SocketAddress{asio::ip::make_address("127.0.0.1"), socks_port}},
                     {"mail.example.test", "www.example.test"});
  expect_mail_answer(answers[0], 100);
  EXPECT_EQ(answers[1].answers.size(), 2u);
  EXPECT_GT(counter_->downloaded.load(), 0u);
}

TEST_F(ProxyUpstream, NoFocusOutboundAndAnyTlsFailEveryQuestion) {
  // Each snapshot is paired with the exact error text, compared character for character: an empty
  // optional means no outbound is selected, while AnyTLS is selected but cannot carry datagrams.
  const std::pair<FocusSnapshot, std::string> cases[] = {
      {[] { return std::optional<outbound::OutboundSettings>(); }, "not foucus outbound"},
      {[] { return std::optional<outbound::OutboundSettings>(outbound::AnyTlsConfig{}); }, "anytls udp not support"},
  };
  for (const auto& [focus, text] : cases) {
    auto opener = outbound_path_opener(focus, context_);
    // No question is sent: opening the path already fails, and the failure comes back as an error
    // value in the Result.
    auto result =
        run_sync([&]() -> asio::awaitable<Result<std::unique_ptr<ProxyDatagram>>> { co_return co_await opener(); }());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), text);
  }
}

}  // namespace
}  // namespace kelvra::dns
