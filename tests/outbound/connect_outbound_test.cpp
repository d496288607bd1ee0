// Failure texts and time limits of connect_outbound.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <memory>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "core/common/error_kinds.hpp"
#include "core/outbound/connect_outbound.hpp"
#include "core/outbound/server_link.hpp"
#include "tests/support/io_test.hpp"

namespace kelvra {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// A resolver that never answers.
class StalledResolver final : public net::HostResolver {
 public:
  // Waits on a timer of one hour, far beyond the limits used here, so a lookup ends only when the
  // caller's own limit gives it up. The empty answer is there to complete the function.
  asio::awaitable<Result<std::vector<asio::ip::address>>> lookup_ip(std::string_view) override {
    const auto this_executor = co_await asio::this_coro::executor;
    asio::steady_timer forever(this_executor, std::chrono::hours(1));
    co_await forever.async_wait(asio::use_awaitable);
    co_return std::vector<asio::ip::address>{};
  }
};

// Runs connects against a local port whose handshakes the kernel completes, so failures after the
// TCP connect can be provoked without a server.
class ConnectOutbound : public ::testing::Test {
 protected:
  ConnectOutbound() : listener(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {}

  // The query is appended as given, so it must bring its own question mark.
  std::string link_to(std::uint16_t port, std::string_view query = "") {
    return "ss://aes-128-gcm:pw@127.0.0.1:" + std::to_string(port) + std::string(query);
  }

  // Runs a connect that is expected to fail and returns its error text. It also checks that the
  // error is of kind Other, even when the cause was a refusal or a time-out.
  std::string failure_of(const outbound::OutboundSettings& settings, outbound::ConnectLimits limits = {}) {
    std::string text;
    test::run_io_test(io, [&]() -> asio::awaitable<void> {
      const Address destination = DomainName{std::string("example.org"), 80};
      outbound::OutboundEnv env{dns, opts, limits};
      auto stream = co_await outbound::connect_outbound(env, settings, destination);
      CO_ASSERT(!stream);
      EXPECT_TRUE(stream.error().is(IoErrorKind::Other));
      text = stream.error().text();
    }());
    return text;
  }

  asio::io_context io;
  tcp::acceptor listener;  // accepts into its backlog; never answers
  net::DnsContext dns;
  net::ConnectOpts opts;
};

TEST_F(ConnectOutbound, PluginDispatchTexts) {
  const auto port = listener.local_endpoint().port();
  struct Case {
    std::string plugin;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"obf", "not support ss plugin"},
      {"STLS;password=p;sni=s", "not support ss plugin"},
      {"obfsx;obfs=http;host=h", "parese plugin failed"},
      {"stls;sni=s", "plugin conf err"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plugin);
    auto config = outbound::parse_ss_url(link_to(port));
    ASSERT_TRUE(config);
    // Set on the parsed config rather than in the link, so the text reaches the dispatch
    // unchanged.
    config->plugin = c.plugin;
    EXPECT_EQ(failure_of(*config), c.text);
  }
  // Any text that starts with "obfs" takes the obfuscation branch, and that
  // branch waits for nothing during the connect.
  auto obfs = outbound::parse_ss_url(link_to(port, "?plugin=obfs%3Bobfs%3Dhttp%3Bobfs-host%3Dh"));
  // The escapes %3B and %3D stand for a semicolon and an equals sign, so the plugin text is
  // "obfs;obfs=http;obfs-host=h".
  ASSERT_TRUE(obfs);
  test::run_io_test(io, [&]() -> asio::awaitable<void> {
    const Address destination = DomainName{std::string("example.org"), 80};
    const outbound::OutboundSettings settings = *obfs;
    // This succeeds although the listener never sends a byte, which a branch that waited for a
    // reply could not do.
    auto stream = co_await outbound::connect_outbound(outbound::OutboundEnv{dns, opts}, settings, destination);
    CO_ASSERT_OK(stream);
    EXPECT_EQ((*stream)->relay_buffer_size(), 16399u);
  }());
}

TEST_F(ConnectOutbound, RefusedAndTimedOutServers) {
  // The acceptor closes when the lambda returns, leaving a port that refuses connections.
  const auto closed = [] {
    asio::io_context scratch;
    tcp::acceptor a(scratch, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    return a.local_endpoint().port();
  }();
  auto refused = outbound::parse_server_link(link_to(closed));
  ASSERT_TRUE(refused);
  EXPECT_EQ(failure_of(*refused),
            "connect remote ss server[127.0.0.1:" + std::to_string(closed) + "] err:Connection refused");

  // The time-out covers name resolution; a configured one replaces the default.
  dns.secure = std::make_shared<StalledResolver>();
  auto stalled = outbound::parse_ss_url("ss://aes-128-gcm:pw@stalled.test:8388");
  ASSERT_TRUE(stalled);
  // Shorter than the default, and set on the server itself, so it applies although no limits are
  // passed.
  stalled->connect_timeout = std::chrono::milliseconds(150);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(failure_of(*stalled), "connect remote ss server[stalled.test:8388] timeout");
  // The lower bound shows that the limit really ran out, rather than the lookup failing early
  // under the same text.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(150));

  outbound::ConnectLimits short_limits;
  short_limits.tcp = std::chrono::milliseconds(100);
  // The server's own time-out would take precedence, so it is cleared to let the limit passed in
  // the environment decide.
  stalled->connect_timeout.reset();
  EXPECT_EQ(failure_of(*stalled, short_limits), "connect remote ss server[stalled.test:8388] timeout");

  auto anytls = outbound::parse_server_link("atls://c:pw@stalled.test:443?sni=stalled.test");
  ASSERT_TRUE(anytls);
  // AnyTLS obeys the same TCP limit during name resolution but puts its own prefix before the
  // text.
  EXPECT_EQ(failure_of(*anytls, short_limits), "anytls connect remote ss server[stalled.test:443] timeout");
}

// A listener whose accept queue is full drops further SYNs: connecting to it waits.
TEST_F(ConnectOutbound, UnansweredServerAddressTimesOut) {
  // Opened step by step because the constructor that takes an endpoint would listen with a large
  // backlog, and this test needs the smallest one.
  tcp::acceptor full(io);
  full.open(tcp::v4());
  full.bind(tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  full.listen(0);
  const auto endpoint = full.local_endpoint();
  std::vector<std::unique_ptr<tcp::socket>> queued;
  // Even a backlog of 0 lets Linux queue a connection, so several are made to be sure that no room
  // is left.
  for (int i = 0; i < 8; ++i) {  // fills the queue; later connects stay pending
    auto socket = std::make_unique<tcp::socket>(io, tcp::v4());
    // Non-blocking, since a connect whose SYN is dropped would otherwise hold up the test in this
    // loop.
    socket->non_blocking(true);
    (void)::connect(socket->native_handle(), endpoint.data(), static_cast<socklen_t>(endpoint.size()));
    // The sockets are kept open so that the queue stays full while the connect under test runs.
    queued.push_back(std::move(socket));
  }
  auto server = outbound::parse_server_link(link_to(endpoint.port()));
  ASSERT_TRUE(server);
  outbound::ConnectLimits short_limits;
  short_limits.tcp = std::chrono::milliseconds(100);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(failure_of(*server, short_limits),
            "connect remote ss server[127.0.0.1:" + std::to_string(endpoint.port()) + "] timeout");
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, std::chrono::milliseconds(100));
  // The upper bound shows that the 100 ms limit ended the wait, not the kernel giving up on its
  // SYN retries, which go on for much longer.
  EXPECT_LT(waited, std::chrono::seconds(2));
}

}  // namespace
}  // namespace kelvra
