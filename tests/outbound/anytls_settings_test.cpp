// The AnyTLS settings frame carries the client name: a name that would not fit the
// frame's 16-bit length is refused, never cut short on the wire.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/outbound/anytls/frame.hpp"
#include "core/outbound/anytls/handshake.hpp"
#include "core/outbound/connect_outbound.hpp"
#include "core/outbound/server_link.hpp"
#include "tests/support/anytls_server.hpp"
#include "tests/support/tls_test_io.hpp"

namespace kelvra {
namespace {

namespace asio = boost::asio;

// "v=2", "client=<name>" and "padding-md5=<32 hex digits>" with two line feeds.
constexpr std::size_t kSettingsOverhead = 3 + 1 + 7 + 1 + 12 + 32;
constexpr std::size_t kLongestClientName = anytls::kMaxFrameData - kSettingsOverhead;

TEST(AnyTlsSettings, TheLongestClientNameFillsOneFrameAndOneMoreIsRefused) {
  const auto& scheme = anytls::default_padding_scheme();
  const Address destination{SocketAddress{asio::ip::address_v4::loopback(), 80}};

  auto open = anytls::build_open(std::string(kLongestClientName, 'n'), scheme, destination);
  ASSERT_TRUE(open);
  const auto& bytes = *open;
  ASSERT_EQ(bytes[0], static_cast<std::uint8_t>(anytls::Command::Settings));
  EXPECT_EQ((bytes[5] << 8) | bytes[6], 65535);
  // The next frame starts right after the settings text: the open of stream 1.
  const std::size_t next = anytls::kFrameHeadSize + anytls::kMaxFrameData;
  ASSERT_GT(bytes.size(), next + anytls::kFrameHeadSize);
  EXPECT_EQ(bytes[next], static_cast<std::uint8_t>(anytls::Command::Syn));

  EXPECT_FALSE(anytls::build_open(std::string(kLongestClientName + 1, 'n'), scheme, destination));
  EXPECT_FALSE(anytls::build_open(std::string(70000, 'n'), scheme, destination));
}

TEST(AnyTlsSettings, AConnectWithAnOversizedClientNameFailsWithTheSettingsError) {
  auto& pki = test::shared_test_pki();
  test::AnyTlsServer server({"atls-secret", pki.issue("atls", test::TestKeyType::Rsa, {"anytls.test"})});
  const std::string link = "atls://" + std::string(kLongestClientName + 1, 'n') +
                           ":atls-secret@127.0.0.1:" + std::to_string(server.port()) + "?sni=anytls.test";
  auto settings = outbound::parse_server_link(link);
  ASSERT_TRUE(settings) << settings.error().text();

  net::DnsContext dns;
  net::ConnectOpts options;
  auto connected = test::run_test_coroutine([&](asio::io_context&) -> asio::awaitable<Result<int>> {
    const outbound::OutboundEnv env{dns, options};
    const Address origin{SocketAddress{asio::ip::address_v4::loopback(), 9}};
    auto stream = co_await outbound::connect_outbound(env, *settings, origin);
    if (!stream) co_return fail(std::move(stream.error()));
    co_return 0;
  });
  ASSERT_FALSE(connected);
  EXPECT_THAT(connected.error().text(), ::testing::EndsWith("send setting failed,err:"));
  // Nothing of the opening frames reached the server.
  auto log = server.wait_for_end(0);
  ASSERT_TRUE(log);
  EXPECT_TRUE(log->settings.empty());
}

}  // namespace
}  // namespace kelvra
