/*
 * Builds the TLS context for DNS clients from the shared client settings, then adds a client
 * certificate if the environment names one. The steps run in order and the first failure ends the
 * set-up, so a context is returned only when all of them succeeded.
 */
#include "core/dns/tls_client_context.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include <openssl/ssl.h>

#include "core/tls/client_config.hpp"

namespace kelvra::dns {

namespace {

namespace ssl = boost::asio::ssl;

// An empty variable counts as unset, so callers need to test only for null.
const char* setting(const char* name) {
  const char* value = std::getenv(name);
  return (value != nullptr && *value != '\0') ? value : nullptr;
}

Error tls_setup_error(std::string detail) { return io_other("dns tls client setup failed: " + std::move(detail)); }

Status use_client_certificate(SSL_CTX* native, const char* chain, const char* key) {
  struct stat info{};
  if (::stat(key, &info) != 0) return fail(tls_setup_error(std::string("cannot read client key ") + key));
  // Any permission bit for group or others refuses the key: 0640 leaves 0040 under the mask, while
  // 0600 leaves nothing.
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    return fail(tls_setup_error(std::string("client key file must have mode 0600: ") + key));
  if (SSL_CTX_use_certificate_chain_file(native, chain) != 1)
    return fail(tls_setup_error(std::string("cannot read client certificate chain ") + chain));
  // The chain is loaded before the key, so the final check has a certificate to compare the key
  // with.
  if (SSL_CTX_use_PrivateKey_file(native, key, SSL_FILETYPE_PEM) != 1 || SSL_CTX_check_private_key(native) != 1)
    return fail(tls_setup_error(std::string("client key unusable or not matching its chain: ") + key));
  return {};
}

}  // namespace

Result<std::shared_ptr<ssl::context>> make_dns_tls_context() {
  const char* chain = setting("KELVRA_DNS_TLS_CLIENT_CERT_FILE");
  const char* key = setting("KELVRA_DNS_TLS_CLIENT_KEY_FILE");
  if ((chain == nullptr) != (key == nullptr))
    return fail(tls_setup_error("client certificate and key must be set together"));
  auto native = tls::new_client_context(tls::TlsClientUse::General);
  if (!native) return fail(std::move(native.error()));
  // From here the context owns the SSL_CTX and frees it on an early return. The raw pointer still
  // refers to the same object, so the certificate added through it takes effect in the context.
  auto context = std::make_shared<ssl::context>(*native);  // takes the reference
  if (chain != nullptr)
    if (auto s = use_client_certificate(*native, chain, key); !s) return fail(std::move(s.error()));
  return context;
}

}  // namespace kelvra::dns
