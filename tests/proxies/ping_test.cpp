// The latency test against real lines on loopback.
#include <gtest/gtest.h>
#include <boost/asio/ip/tcp.hpp>

#include "core/outbound/server_link.hpp"
#include "core/proxy/ping.hpp"
#include "tests/support/async.hpp"
#include "tests/support/closed_port.hpp"
#include "tests/support/peer_process.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelvra::test {
namespace {

using namespace std::chrono_literals;

// Measures latency through an ss-server to a small HTTP origin and checks the three kinds of
// result: a positive delay, -1 for a failure and 0 for a timeout. SetUp starts the origin first,
// then the line server, and points the probe target in env at the origin. Each test then breaks at
// most one part of that path at a time, by giving the line another port or by changing env before
// it measures.
class Ping : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_program("ss-server") || !have_program("python3")) GTEST_SKIP() << "needs ss-server";
    auto started_origin = start_on_free_ports(
        [](const std::vector<std::uint16_t>& ports) {
          return std::vector<std::string>{"python3", "-m",        "http.server",
                                          "--bind",  "127.0.0.1", std::to_string(ports[0])};
        },
        {Serves::Tcp}, origin_dir.path());
    ASSERT_TRUE(started_origin) << started_origin.error();
    origin_port = started_origin->port();
    origin = std::move(started_origin->process);
    auto started_ss = start_on_free_ports([](const std::vector<std::uint16_t>& ports) {
      return std::vector<std::string>{"ss-server", "-s",        "127.0.0.1", "-p",         std::to_string(ports[0]),
                                      "-k",        "ping-test", "-m",        "aes-256-gcm"};
    });
    ASSERT_TRUE(started_ss) << started_ss.error();
    ss_port = started_ss->port();
    ss = std::move(started_ss->process);
    env.dns = std::make_shared<net::DnsContext>();
    env.probe = proxy::ProbeTarget{"127.0.0.1", origin_port};
  }

  // The port is a parameter so that the same valid credentials can be aimed at the running server,
  // a closed port or a listener that stays silent.
  outbound::OutboundSettings line(std::uint16_t port) {
    // userinfo: base64("aes-256-gcm:ping-test")
    auto parsed =
        outbound::parse_server_link("ss://YWVzLTI1Ni1nY206cGluZy10ZXN0@127.0.0.1:" + std::to_string(port) + "#t");
    EXPECT_TRUE(parsed) << parsed.error().text();
    return *parsed;
  }

  // Blocks until the coroutine has finished, so the settings passed by reference, often a
  // temporary from line(), outlive the measurement.
  std::int32_t measure(const outbound::OutboundSettings& settings) {
    return run_sync(proxy::measure_latency(env, settings));
  }

  std::uint16_t origin_port = 0, ss_port = 0;
  kelvra::test::TempDir origin_dir{"kelvra-ping-origin"};  // outlives the origin serving it
  std::unique_ptr<ChildProcess> origin, ss;
  proxy::PingEnv env;
};

TEST_F(Ping, GoodLineGivesAPositiveDelay) { EXPECT_GT(measure(line(ss_port)), 0); }

TEST_F(Ping, DeadPortAndEarlyCloseFail) {
  const ClosedPort dead_line, dead_probe;
  EXPECT_EQ(measure(line(dead_line.port())), -1);
  // The line itself works again here, so the failure now comes from behind it and must give the
  // same -1 as a line that refuses the connection.
  env.probe.port = dead_probe.port();  // ss-server cannot reach the probe and closes
  EXPECT_EQ(measure(line(ss_port)), -1);
}

TEST_F(Ping, BlackHoleTimesOutWithZero) {
  boost::asio::io_context context;
  // Nothing accepts on this listener, yet the kernel completes the TCP handshake from its backlog.
  // The connect therefore succeeds and no answer follows, which leaves the deadline as the way
  // out.
  boost::asio::ip::tcp::acceptor hole(context, {boost::asio::ip::address_v4::loopback(), 0});
  // A short deadline keeps the wait to about 300 ms; running out of time gives 0, which tells a
  // silent line from a broken one.
  env.deadline = 300ms;
  EXPECT_EQ(measure(line(hole.local_endpoint().port())), 0);
}

}  // namespace
}  // namespace kelvra::test
