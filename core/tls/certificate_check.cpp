/*
 * Checks a server's certificate chain and its handshake signature with OpenSSL, for a caller that
 * holds the raw bytes. The chain comes first: it yields the leaf's public key, and the signature
 * check then uses that key to show that the server holds the matching private key. Neither check
 * is enough alone, since anyone can send a copy of a public certificate.
 */
#include "core/tls/certificate_check.hpp"

#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include "core/tls/tls_error.hpp"
#include "core/tls/trust_store.hpp"

namespace kelvra::tls {

namespace {

Error cert_error(std::string_view detail) {
  return tls_error(TlsErrorKind::Handshake, std::string("certificate: ") + std::string(detail));
}

// What one signature scheme demands of the key and the verification. A null md means the algorithm
// does its own hashing, as Ed25519 and Ed448 do; a null curve means there is no curve to compare.
struct SchemeInfo {
  int key_type;
  const EVP_MD* md;
  const char* curve;  // for ECDSA
  bool pss;
};

std::optional<SchemeInfo> scheme_info(std::uint16_t scheme) {
  switch (scheme) {
    // TLS 1.3 ties each ECDSA scheme to one curve: 0x0403 pairs SHA-256 with P-256, which OpenSSL
    // calls prime256v1.
    case 0x0403: return SchemeInfo{EVP_PKEY_EC, EVP_sha256(), "prime256v1", false};
    case 0x0503: return SchemeInfo{EVP_PKEY_EC, EVP_sha384(), "secp384r1", false};
    case 0x0603: return SchemeInfo{EVP_PKEY_EC, EVP_sha512(), "secp521r1", false};
    case 0x0804: return SchemeInfo{EVP_PKEY_RSA, EVP_sha256(), nullptr, true};
    case 0x0805: return SchemeInfo{EVP_PKEY_RSA, EVP_sha384(), nullptr, true};
    case 0x0806: return SchemeInfo{EVP_PKEY_RSA, EVP_sha512(), nullptr, true};
    case 0x0807: return SchemeInfo{EVP_PKEY_ED25519, nullptr, nullptr, false};
    case 0x0808: return SchemeInfo{EVP_PKEY_ED448, nullptr, nullptr, false};
    default: return std::nullopt;
  }
}

}  // namespace

Result<EvpPkeyPtr> verify_server_chain(std::span<const std::vector<std::uint8_t>> chain, const ServerName& name) {
  if (chain.empty()) return fail(cert_error("server sent no certificate"));
  auto store = shared_trust_store();
  if (!store) return fail(store.error());
  std::vector<X509Ptr> certs;
  for (const auto& der : chain) {
    const unsigned char* p = der.data();
    X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    // d2i_X509 moves p past what it read, so trailing bytes are refused too: an 898-byte
    // certificate in a 900-byte entry leaves p 2 bytes short of the end.
    if (!cert || p != der.data() + der.size()) {
      ERR_clear_error();
      return fail(cert_error("cannot parse certificate"));
    }
    certs.push_back(std::move(cert));
  }
  X509ChainPtr untrusted(sk_X509_new_null());
  // Certificates after the leaf only help to build the path. Trust comes from the store, so a root
  // sent by the server adds none.
  for (std::size_t i = 1; i < certs.size(); ++i) sk_X509_push(untrusted.get(), certs[i].get());
  X509StoreCtxPtr ctx(X509_STORE_CTX_new());
  if (!ctx || X509_STORE_CTX_init(ctx.get(), *store, certs[0].get(), untrusted.get()) != 1)
    return fail(cert_error("cannot set up verification"));
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
  X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
  if (const auto* dns = std::get_if<DnsServerName>(&name)) {
    // A wildcard must fill its whole label: * can match www, but w* cannot.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    X509_VERIFY_PARAM_set1_host(param, dns->name.c_str(), dns->name.size());
  } else {
    X509_VERIFY_PARAM_set1_ip_asc(param, std::get<boost::asio::ip::address>(name).to_string().c_str());
  }
  int ok = X509_verify_cert(ctx.get());
  // The untrusted stack only borrows the certificates.
  while (sk_X509_num(untrusted.get()) > 0) sk_X509_pop(untrusted.get());
  if (ok != 1) {
    // The verification result is kept in ctx, not in the error queue, so clearing the queue first
    // loses nothing.
    ERR_clear_error();
    return fail(cert_error(X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get()))));
  }
  // This is a reference of its own, so the key stays valid after certs is destroyed.
  EVP_PKEY* key = X509_get_pubkey(certs[0].get());
  if (key == nullptr) return fail(cert_error("no public key"));
  return EvpPkeyPtr(key);
}

Status verify_handshake_signature(EVP_PKEY* key, std::uint16_t scheme, std::span<const std::uint8_t> signature,
                                  std::span<const std::uint8_t> signed_content) {
  auto info = scheme_info(scheme);
  if (!info) return fail(cert_error("signature scheme not allowed"));
  if (EVP_PKEY_get_base_id(key) != info->key_type && !(info->pss && EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA_PSS))
    return fail(cert_error("signature scheme does not fit the key"));
  // Every EC key has the same key type, so without this step a P-384 key would pass for 0x0403.
  if (info->curve != nullptr) {
    char curve[64] = {};
    std::size_t len = 0;
    if (EVP_PKEY_get_utf8_string_param(key, "group", curve, sizeof curve, &len) != 1 ||
        std::string_view(curve) != info->curve)
      return fail(cert_error("signature scheme does not fit the curve"));
  }
  EvpMdCtxPtr md(EVP_MD_CTX_new());
  // Will point into md, which owns it, so it is not freed here.
  EVP_PKEY_CTX* pctx = nullptr;
  bool ok = md && EVP_DigestVerifyInit(md.get(), &pctx, info->md, nullptr, key) == 1;
  // These must be set after the init and before the verify, as a plain RSA key otherwise defaults
  // to PKCS #1 v1.5 padding. TLS 1.3 fixes the salt at the digest's length, 32 bytes for SHA-256.
  if (ok && info->pss)
    ok = EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) == 1 &&
         EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST) == 1 &&
         EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, info->md) == 1;
  // The one-shot call is needed for Ed25519 and Ed448, which cannot take the content in pieces.
  // Both 0 and negative results count as invalid.
  ok = ok && EVP_DigestVerify(md.get(), signature.data(), signature.size(), signed_content.data(),
                              signed_content.size()) == 1;
  ERR_clear_error();
  if (!ok) return fail(cert_error("handshake signature invalid"));
  return {};
}

}  // namespace kelvra::tls
