#include "core/dns/tls_client_context.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include <openssl/ssl.h>

namespace kelvra::dns {

namespace {

namespace ssl = boost::asio::ssl;

const char* setting(const char* name) {
  const char* value = std::getenv(name);
  return (value != nullptr && *value != '\0') ? value : nullptr;
}

Error tls_setup_error(std::string detail) {
  return io_other("dns tls client setup failed: " + std::move(detail));
}

}  // namespace

Result<std::shared_ptr<ssl::context>> make_dns_tls_context() {
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
  SSL_CTX* native = ctx->native_handle();
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  SSL_CTX_set_verify(native, SSL_VERIFY_PEER, nullptr);
  if (SSL_CTX_set_default_verify_paths(native) != 1) return fail(tls_setup_error("no public roots"));

  if (const char* extra = setting("KELVRA_EXTRA_CA_FILE")) {
    if (SSL_CTX_load_verify_locations(native, extra, nullptr) != 1)
      return fail(tls_setup_error(std::string("cannot read extra CA file ") + extra));
  }

  const char* chain = setting("KELVRA_DNS_TLS_CLIENT_CERT_FILE");
  const char* key = setting("KELVRA_DNS_TLS_CLIENT_KEY_FILE");
  if ((chain == nullptr) != (key == nullptr))
    return fail(tls_setup_error("client certificate and key must be set together"));
  if (chain != nullptr) {
    struct stat info {};
    if (::stat(key, &info) != 0) return fail(tls_setup_error(std::string("cannot read client key ") + key));
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
      return fail(tls_setup_error(std::string("client key file must have mode 0600: ") + key));
    if (SSL_CTX_use_certificate_chain_file(native, chain) != 1)
      return fail(tls_setup_error(std::string("cannot read client certificate chain ") + chain));
    if (SSL_CTX_use_PrivateKey_file(native, key, SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(native) != 1)
      return fail(tls_setup_error(std::string("client key unusable or not matching its chain: ") + key));
  }
  return ctx;
}

}  // namespace kelvra::dns
