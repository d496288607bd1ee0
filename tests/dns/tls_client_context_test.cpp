/*
 * Checks when the TLS client context for DNS accepts a client certificate, which two environment
 * variables name. The test walks one generated key and certificate through the states in order,
 * each step building on the environment and file mode left by the one before.
 */
#include "core/dns/tls_client_context.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "tests/dns/unbound_peer.hpp"
#include "tests/support/test_pki.hpp"

namespace kelvra::dns {
namespace {

namespace fs = std::filesystem;

// Sets or clears the two client certificate settings for one test.
class ClientCertificateSettings : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pki_.ok()); }
  // The environment belongs to the whole process, so leftovers would reach later tests.
  void TearDown() override {
    unsetenv("KELVRA_DNS_TLS_CLIENT_CERT_FILE");
    unsetenv("KELVRA_DNS_TLS_CLIENT_KEY_FILE");
  }
  std::string key() const { return pki_.client.key.string(); }
  std::string chain() const { return pki_.client.cert.string(); }

  kelvra::test::TestPki pki_;
};

TEST_F(ClientCertificateSettings, KeyMustBePrivateToItsOwnerAndBothMustBeSet) {
  EXPECT_TRUE(make_dns_tls_context());  // no settings: no client certificate

  setenv("KELVRA_DNS_TLS_CLIENT_CERT_FILE", chain().c_str(), 1);
  auto only_chain = make_dns_tls_context();
  ASSERT_FALSE(only_chain);
  EXPECT_EQ(only_chain.error().text(), "dns tls client setup failed: client certificate and key must be set together");

  setenv("KELVRA_DNS_TLS_CLIENT_KEY_FILE", key().c_str(), 1);
  chmod(key().c_str(), 0644);
  auto readable = make_dns_tls_context();
  ASSERT_FALSE(readable);
  EXPECT_EQ(readable.error().text(), "dns tls client setup failed: client key file must have mode 0600: " + key());

  chmod(key().c_str(), 0600);
  auto context = make_dns_tls_context();
  ASSERT_TRUE(context) << context.error().text();
  // A context alone would prove little, as one is also made without settings; the certificate must
  // be loaded in it.
  EXPECT_NE(SSL_CTX_get0_certificate((*context)->native_handle()), nullptr);

  // By now both are set and the mode is 0600, leaving only the content to fail.
  setenv("KELVRA_DNS_TLS_CLIENT_CERT_FILE", key().c_str(), 1);  // a key is no certificate chain
  EXPECT_FALSE(make_dns_tls_context());
}

}  // namespace
}  // namespace kelvra::dns
