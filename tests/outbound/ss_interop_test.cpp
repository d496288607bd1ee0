// Shadowsocks streams against the reference server, and through its HTTP
// obfuscation front, moving 1 MiB each way to a loopback echo origin.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "core/outbound/connect_outbound.hpp"
#include "core/outbound/server_link.hpp"
#include "tests/outbound/transfer.hpp"
#include "tests/support/io_test.hpp"
#include "tests/support/peer_process.hpp"

namespace kelvra {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

constexpr std::size_t kMiB = 1 << 20;
const char* const kPassword = "interop-secret";

struct ServerUnderTest {
  std::string method;
  std::uint16_t port = 0;
  std::unique_ptr<test::ChildProcess> process;
  std::string failure;  // why it did not start, or empty
};

class SsInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    ss_server_ = test::find_program("ss-server");
    if (!ss_server_) GTEST_SKIP() << "ss-server not on PATH";
    origin_.emplace(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    test::start_echo_origin(*origin_);
  }

  ServerUnderTest start_ss_server(const std::string& method) {
    auto started = test::start_on_free_ports([&](const std::vector<std::uint16_t>& ports) {
      return std::vector<std::string>{*ss_server_, "-s",      "127.0.0.1", "-p",  std::to_string(ports[0]),
                                      "-k",        kPassword, "-m",        method};
    });
    if (!started) return {method, 0, nullptr, started.error()};
    return {method, started->port(), std::move(started->process), {}};
  }

  Address origin() const { return SocketAddress::from(origin_->local_endpoint()); }

  asio::io_context io_;
  std::optional<std::string> ss_server_;
  std::optional<tcp::acceptor> origin_;
  net::DnsContext dns_;
  net::ConnectOpts opts_;
};

TEST_F(SsInterop, EveryMethodTheServerSpeaksMovesOneMebibyteEachWay) {
  const std::vector<std::string> methods = {
      "rc4",         "rc4-md5",     "aes-128-cfb",           "aes-192-cfb",      "aes-256-cfb",      "aes-128-ctr",
      "aes-192-ctr", "aes-256-ctr", "camellia-128-cfb",      "camellia-192-cfb", "camellia-256-cfb", "chacha20-ietf",
      "aes-128-gcm", "aes-256-gcm", "chacha20-ietf-poly1305"};
  std::vector<ServerUnderTest> servers;
  for (const auto& m : methods) servers.push_back(start_ss_server(m));
  for (const auto& s : servers) ASSERT_TRUE(s.process) << s.method << ": " << s.failure;

  const auto payload = test::random_payload(kMiB);
  const Address destination = origin();
  test::run_io_test(io_, [&]() -> asio::awaitable<void> {
    for (const auto& server : servers) {
      SCOPED_TRACE(server.method);
      const std::string link = "ss://" + server.method + ":" + kPassword + "@127.0.0.1:" + std::to_string(server.port);
      auto settings = outbound::parse_server_link(link);
      CO_ASSERT_OK(settings);
      auto stream = co_await outbound::connect_outbound(outbound::OutboundEnv{dns_, opts_}, *settings, destination);
      CO_ASSERT_OK(stream);
      auto echoed = co_await test::echo_through(**stream, payload, (*stream)->relay_buffer_size());
      CO_ASSERT_OK(echoed);
      EXPECT_TRUE(*echoed == payload);
    }
  }());
}

TEST_F(SsInterop, ThroughHttpObfuscation) {
  const auto obfs_server = test::find_program("obfs-server");
  if (!obfs_server) GTEST_SKIP() << "obfs-server not on PATH";
  auto ss = start_ss_server("aes-256-gcm");
  ASSERT_TRUE(ss.process) << ss.failure;
  auto obfs = test::start_on_free_ports([&](const std::vector<std::uint16_t>& ports) {
    return std::vector<std::string>{*obfs_server,
                                    "-s",
                                    "127.0.0.1",
                                    "-p",
                                    std::to_string(ports[0]),
                                    "--obfs",
                                    "http",
                                    "-r",
                                    "127.0.0.1:" + std::to_string(ss.port)};
  });
  ASSERT_TRUE(obfs) << obfs.error();
  const auto obfs_port = obfs->port();

  const auto payload = test::random_payload(kMiB);
  const Address destination = origin();
  const std::string link = "ss://aes-256-gcm:" + std::string(kPassword) + "@127.0.0.1:" + std::to_string(obfs_port) +
                           "?plugin=obfs%3Bobfs%3Dhttp%3Bobfs-host%3Dwww.example.com";
  test::run_io_test(io_, [&]() -> asio::awaitable<void> {
    auto settings = outbound::parse_server_link(link);
    CO_ASSERT_OK(settings);
    for (int round = 0; round < 2; ++round) {
      auto stream = co_await outbound::connect_outbound(outbound::OutboundEnv{dns_, opts_}, *settings, destination);
      CO_ASSERT_OK(stream);
      auto echoed = co_await test::echo_through(**stream, payload, (*stream)->relay_buffer_size());
      CO_ASSERT_OK(echoed);
      EXPECT_TRUE(*echoed == payload);
    }
  }());
}

}  // namespace
}  // namespace kelvra
