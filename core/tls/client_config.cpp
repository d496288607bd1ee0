/*
 * Builds one client SSL_CTX per kind of use and prepares single connections made from it.
 * Versions, ciphers and the trust store are common to all connections and sit in the context; the
 * server name, the name check and ALPN differ and go on each SSL object. configure_client_ssl()
 * must run before the handshake, because the context alone checks that a chain is trusted but not
 * whom it belongs to.
 */
#include "core/tls/client_config.hpp"

#include <array>
#include <mutex>

#include <openssl/x509v3.h>

#include "core/tls/openssl_ptr.hpp"
#include "core/tls/tls_error.hpp"
#include "core/tls/trust_store.hpp"

namespace kelvra::tls {

namespace {

constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";
constexpr const char* kTls13Suites = "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";
constexpr const char* kGroups = "X25519:P-256:P-384";
// Applied for AnyTls alone; other uses keep the library's default list. The rsa_pkcs1 entries
// matter for TLS 1.2 and for signatures inside certificates, as TLS 1.3 does not allow them for
// the handshake signature.
constexpr const char* kAnyTlsSigalgs =
    "rsa_pkcs1_sha256:rsa_pkcs1_sha384:rsa_pkcs1_sha512:"
    "ecdsa_secp256r1_sha256:ecdsa_secp384r1_sha384:ecdsa_secp521r1_sha512:"
    "rsa_pss_rsae_sha256:rsa_pss_rsae_sha384:rsa_pss_rsae_sha512:ed25519:ed448";

Error config_error(std::string_view what) {
  return tls_error(TlsErrorKind::Config, std::string(what) + ": " + openssl_error_text());
}

}  // namespace

Result<SSL_CTX*> new_client_context(TlsClientUse use) {
  auto store = shared_trust_store();
  if (!store) return fail(store.error());
  SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) return fail(config_error("SSL_CTX_new"));
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(ctx.get(), TLS1_3_VERSION);
  // OpenSSL keeps the TLS 1.2 and TLS 1.3 suites apart, so setting one list leaves the other as it
  // was.
  if (SSL_CTX_set_cipher_list(ctx.get(), kTls12Ciphers) != 1) return fail(config_error("cipher list"));
  if (SSL_CTX_set_ciphersuites(ctx.get(), kTls13Suites) != 1) return fail(config_error("cipher suites"));
  if (SSL_CTX_set1_groups_list(ctx.get(), kGroups) != 1) return fail(config_error("groups"));
  if (use == TlsClientUse::AnyTls && SSL_CTX_set1_sigalgs_list(ctx.get(), kAnyTlsSigalgs) != 1)
    return fail(config_error("signature schemes"));
  // set1 takes a reference of its own, so the shared store stays valid for its other users.
  SSL_CTX_set1_cert_store(ctx.get(), *store);
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  // Each connection runs a full handshake: nothing is cached or resumed, no early data.
  SSL_CTX_set_session_cache_mode(ctx.get(), SSL_SESS_CACHE_OFF);
  SSL_CTX_set_options(ctx.get(), SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_set_max_early_data(ctx.get(), 0);
  // The caller now owns the only reference; on the failure returns above, ctx frees it.
  return ctx.release();
}

Result<SSL_CTX*> shared_client_context(TlsClientUse use) {
  // One slot per TlsClientUse value, indexed by its number, so values must stay within 0 to 2
  // unless both arrays grow.
  static std::array<std::once_flag, 3> once;
  static std::array<std::optional<Result<SSL_CTX*>>, 3> contexts;
  auto i = static_cast<std::size_t>(use);
  // Threads that arrive during the first build wait for it. A returned failure counts as done too:
  // it is stored and given to later callers without another attempt.
  std::call_once(once[i], [&] { contexts[i] = new_client_context(use); });
  return *contexts[i];
}

std::vector<std::string> alpn_or_default(TlsClientUse use, const std::optional<std::vector<std::string>>& alpn) {
  // A given list wins even when it is empty, which lets a caller turn ALPN off for AnyTls.
  if (alpn) return *alpn;
  if (use == TlsClientUse::AnyTls) return {"h2", "http/1.1"};
  return {};
}

std::vector<std::uint8_t> encode_alpn(std::span<const std::string> alpn) {
  std::vector<std::uint8_t> wire;
  for (const auto& name : alpn) {
    // Each name follows a one-byte length, so h2 becomes 02 68 32. An empty name is not valid
    // there and one over 255 bytes does not fit, so both are left out.
    if (name.empty() || name.size() > 255) continue;
    wire.push_back(static_cast<std::uint8_t>(name.size()));
    wire.insert(wire.end(), name.begin(), name.end());
  }
  return wire;
}

Status configure_client_ssl(SSL* ssl, const ServerName& name, std::span<const std::string> alpn) {
  SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
  if (const auto* dns = std::get_if<DnsServerName>(&name)) {
    if (SSL_set_tlsext_host_name(ssl, dns->name.c_str()) != 1) return fail(config_error("server name"));
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (SSL_set1_host(ssl, dns->name.c_str()) != 1) return fail(config_error("host check"));
  } else {
    // The server name extension does not carry IP addresses, so only the certificate check is set,
    // against the address entries of the certificate.
    auto ip = std::get<boost::asio::ip::address>(name).to_string();
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), ip.c_str()) != 1) return fail(config_error("address check"));
  }
  // An empty result, from an empty list or one whose names were all skipped, means no ALPN is
  // offered.
  auto wire = encode_alpn(alpn);
  // SSL_set_alpn_protos returns 0 on success.
  if (!wire.empty() && SSL_set_alpn_protos(ssl, wire.data(), static_cast<unsigned>(wire.size())) != 0)
    return fail(config_error("alpn"));
  return {};
}

}  // namespace kelvra::tls
