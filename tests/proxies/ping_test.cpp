// The latency test against real lines on loopback.
#include <gtest/gtest.h>
#include <boost/asio/ip/tcp.hpp>

#include "core/outbound/server_link.hpp"
#include "core/proxy/ping.hpp"
#include "tests/support/async.hpp"
#include "tests/support/peer_process.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelvra::test {
namespace {

using namespace std::chrono_literals;

class Ping : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_program("ss-server") || !have_program("python3")) GTEST_SKIP() << "needs ss-server";
    origin_port = free_tcp_port();
    origin = std::make_unique<ChildProcess>(
        std::vector<std::string>{"python3", "-m", "http.server", "--bind", "127.0.0.1", std::to_string(origin_port)},
        origin_dir.path());
    ss_port = free_tcp_port();
    ss = std::make_unique<ChildProcess>(std::vector<std::string>{
        "ss-server", "-s", "127.0.0.1", "-p", std::to_string(ss_port), "-k", "ping-test", "-m", "aes-256-gcm"});
    ASSERT_TRUE(wait_for_tcp_port(origin_port));
    ASSERT_TRUE(wait_for_tcp_port(ss_port));
    env.dns = std::make_shared<net::DnsContext>();
    env.probe = proxy::ProbeTarget{"127.0.0.1", origin_port};
  }

  outbound::OutboundSettings line(std::uint16_t port) {
    // userinfo: base64("aes-256-gcm:ping-test")
    auto parsed =
        outbound::parse_server_link("ss://YWVzLTI1Ni1nY206cGluZy10ZXN0@127.0.0.1:" + std::to_string(port) + "#t");
    EXPECT_TRUE(parsed) << parsed.error().text();
    return *parsed;
  }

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
  EXPECT_EQ(measure(line(free_tcp_port())), -1);
  env.probe.port = free_tcp_port();  // ss-server cannot reach the probe and closes
  EXPECT_EQ(measure(line(ss_port)), -1);
}

TEST_F(Ping, BlackHoleTimesOutWithZero) {
  boost::asio::io_context context;
  boost::asio::ip::tcp::acceptor hole(context, {boost::asio::ip::address_v4::loopback(), 0});
  env.deadline = 300ms;
  EXPECT_EQ(measure(line(hole.local_endpoint().port())), 0);
}

}  // namespace
}  // namespace kelvra::test
