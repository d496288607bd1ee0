// g++ 12 reports a mismatched operator delete for Asio coroutine frames; they match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Whole connects through connect_outbound: AnyTLS through its fixture, moving 1 MiB each
// way to a loopback echo origin.
#include <gtest/gtest.h>

#include "core/outbound/connect_outbound.hpp"
#include "core/outbound/server_link.hpp"
#include "tests/support/anytls_server.hpp"
#include "tests/support/tls_echo_server.hpp"
#include "tests/support/tls_test_io.hpp"

namespace kelvra {
namespace {

namespace asio = boost::asio;

Result<int> transfer(const std::string& link, std::uint16_t origin_port) {
  auto settings = parse_server_link(link);
  if (!settings) return fail(settings.error());
  DnsContext dns;
  ConnectOpts opts;
  return tlstest::run_test_coroutine([&](asio::io_context&) -> asio::awaitable<Result<int>> {
    auto stream = co_await connect_outbound(OutboundEnv{dns, opts}, *settings,
                                            SocketAddress{asio::ip::address_v4::loopback(), origin_port});
    if (!stream) co_return fail(stream.error());
    if (auto s = co_await tlstest::echo_transfer(**stream, 1 << 20, (*stream)->relay_buffer_size()); !s)
      co_return fail(s.error());
    if (auto s = co_await (*stream)->shutdown(); !s) co_return fail(s.error());
    co_return 0;
  });
}

TEST(AnyTlsConnect, ThroughConnectOutbound) {
  tlstest::EchoServer origin;
  auto& pki = tlstest::shared_test_pki();
  tlstest::AnyTlsServer server({"atls-secret", pki.issue("atls", tlstest::TestKeyType::Rsa, {"anytls.test"})});
  auto r = transfer("atls://kelvra:atls-secret@127.0.0.1:" + std::to_string(server.port()) + "?sni=anytls.test",
                    origin.port());
  ASSERT_TRUE(r) << r.error().text();
  auto log = server.wait_for_end(0);
  ASSERT_TRUE(log);
  EXPECT_TRUE(log->authenticated);
  EXPECT_TRUE(log->close_notify);
}

}  // namespace
}  // namespace kelvra
