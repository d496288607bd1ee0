// Whole connects through connect_outbound: AnyTLS through its fixture, moving 1 MiB each
// way to a loopback echo origin.
#include <gtest/gtest.h>

#include "tests/support/anytls_server.hpp"
#include "tests/support/tls_echo_server.hpp"
#include "tests/support/tls_test_io.hpp"

namespace kelvra {
namespace {

TEST(AnyTlsConnect, ThroughConnectOutbound) {
  test::EchoServer origin;
  auto& pki = test::shared_test_pki();
  test::AnyTlsServer server({"atls-secret", pki.issue("atls", test::TestKeyType::Rsa, {"anytls.test"})});
  const std::string link = "atls://kelvra:atls-secret@127.0.0.1:" + std::to_string(server.port()) + "?sni=anytls.test";
  auto r = test::echo_through_link(link, origin.port());
  ASSERT_TRUE(r) << r.error().text();
  auto log = server.wait_for_end(0);
  ASSERT_TRUE(log);
  EXPECT_TRUE(log->authenticated);
  EXPECT_TRUE(log->close_notify);
}

}  // namespace
}  // namespace kelvra
