// Whole connects through connect_outbound: shadowsocks (aes-256-gcm, the reference
// ss-server) behind the shadow-tls fixtures of both versions, moving 1 MiB each way to a
// loopback echo origin.
#include <gtest/gtest.h>

#include "tests/support/peer_process.hpp"
#include "tests/support/shadowtls_server.hpp"
#include "tests/support/tls_echo_server.hpp"
#include "tests/support/tls_s_server.hpp"
#include "tests/support/tls_test_io.hpp"

namespace kelvra {
namespace {

TEST(SsOverShadowTls, BothVersionsToTheReferenceServer) {
  if (!test::have_program("ss-server")) GTEST_SKIP() << "ss-server not on PATH";
  test::EchoServer origin;
  auto ss = test::start_on_free_ports([](const std::vector<std::uint16_t>& ports) {
    return std::vector<std::string>{"ss-server", "-s",        "127.0.0.1", "-p",         std::to_string(ports[0]),
                                    "-k",        "ss-secret", "-m",        "aes-256-gcm"};
  });
  ASSERT_TRUE(ss) << ss.error();
  const auto ss_port = ss->port();
  auto& pki = test::shared_test_pki();
  auto camouflage =
      test::start_s_server({pki.issue("ss-stls", test::TestKeyType::EcdsaP256, {"camouflage.test"}), {"-tls1_3"}});
  ASSERT_TRUE(camouflage);
  for (int version : {3, 2}) {
    SCOPED_TRACE(version);
    test::ShadowTlsServer front({version, "stls-secret", camouflage->port(), ss_port});
    const std::string plugin =
        "stls%3Bpassword%3Dstls-secret%3Bsni%3Dcamouflage.test%3Bmode%3Dv" + std::to_string(version);
    const std::string link =
        "ss://aes-256-gcm:ss-secret@127.0.0.1:" + std::to_string(front.port()) + "?plugin=" + plugin;
    auto r = test::echo_through_link(link, origin.port());
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(front.switched_sessions(), 1);
  }
}

}  // namespace
}  // namespace kelvra
