/*
 * Builds two self-signed roots and the server certificates below them. The constructor creates the
 * folder and the roots; issue() signs a leaf with one of them and returns the paths of its PEM
 * files. make_cert serves roots and leaves alike, and a failed check() throws std::runtime_error.
 * Leaf keys are cached by type for the whole process, so leaves of one type share a key.
 */
#include "tests/support/tls_test_pki.hpp"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <boost/asio/ip/address.hpp>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

namespace kelvra::test {

namespace {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test pki: ") + what);
}

Key make_key(TestKeyType type) {
  EVP_PKEY* key = nullptr;
  switch (type) {
    case TestKeyType::Rsa: key = EVP_RSA_gen(2048); break;
    case TestKeyType::EcdsaP256: key = EVP_EC_gen("P-256"); break;
    case TestKeyType::EcdsaP384: key = EVP_EC_gen("P-384"); break;
    case TestKeyType::Ed25519: key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"); break;
  }
  check(key != nullptr, "key generation");
  return Key(key);
}

// The context gives the extension code both certificates, which values such as "hash" and "keyid"
// are computed from. The subject's public key must therefore be set before this is called.
void add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  // X509_add_ext stores a copy, so the original is still ours to free.
  X509_EXTENSION_free(ext);
}

// A null issuer makes the certificate self-signed; issuer_key must then be its own key.
Cert make_cert(const std::string& cn, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, bool ca,
               const std::vector<std::string>& names, long valid_seconds) {
  static long serial = 1;
  Cert cert(X509_new());
  // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  if (valid_seconds >= 0) {
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), valid_seconds);
  } else {
    // Doubling a negative lifetime keeps the start before the end: -24 h gives a certificate valid
    // from 48 h ago until 24 h ago.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 2 * valid_seconds);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), valid_seconds);
  }
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  if (ca) {
    add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_ext(cert.get(), signer, NID_subject_key_identifier, "hash");
  } else {
    add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    // "keyid" copies the issuer's subject key identifier, which the roots carry because of the
    // branch above.
    add_ext(cert.get(), signer, NID_authority_key_identifier, "keyid");
    std::string san;
    for (const auto& n : names) {
      boost::system::error_code ec;
      boost::asio::ip::make_address(n, ec);
      if (!san.empty()) san += ",";
      san += (ec ? "DNS:" : "IP:") + n;
    }
    if (!san.empty()) add_ext(cert.get(), signer, NID_subject_alt_name, san);
  }
  // Ed25519 does its own hashing, and OpenSSL wants a null digest for it. The signature covers the
  // fields and extensions set above, so signing comes last.
  const EVP_MD* md = EVP_PKEY_id(issuer_key) == EVP_PKEY_ED25519 ? nullptr : EVP_sha256();
  check(X509_sign(cert.get(), issuer_key, md) > 0, "sign");
  return cert;
}

void write_pem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "w");
  check(f != nullptr, "open pem file");
  if (cert) PEM_write_X509(f, cert);
  if (key) PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
}

}  // namespace

// TlsTestPki holds these through raw pointers and deletes them in its destructor.
struct TlsTestPki::Ca {
  Key key;
  Cert cert;
};

TlsTestPki::TlsTestPki() {
  char tmpl[] = "/tmp/kelvra-tls-pki-XXXXXX";
  check(mkdtemp(tmpl) != nullptr, "temp dir");
  dir_ = tmpl;
  auto make_ca = [](const char* cn) {
    // The key comes first because a root is signed with its own key; the certificate is filled in
    // on the next line.
    auto* ca = new Ca{make_key(TestKeyType::EcdsaP256), nullptr};
    ca->cert = make_cert(cn, ca->key.get(), nullptr, ca->key.get(), true, {}, 86400L * 30);
    return ca;
  };
  trusted_ = make_ca("Kelvra Test Root");
  untrusted_ = make_ca("Kelvra Stranger Root");
  ca_file_ = (dir_ / "ca.pem").string();
  // Only the trusted root is written out, so a client that loads this file cannot verify leaves of
  // the other one.
  write_pem(ca_file_, trusted_->cert.get(), nullptr);
}

TlsTestPki::~TlsTestPki() {
  delete trusted_;
  delete untrusted_;
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

TestCertFiles TlsTestPki::issue(const std::string& label, TestKeyType type, const std::vector<std::string>& names,
                                bool trusted, std::chrono::hours valid_for) {
  Ca* ca = trusted ? trusted_ : untrusted_;
  // One key per type serves every leaf: key generation (RSA above all) is the slow part.
  static std::map<TestKeyType, Key> keys;
  static std::mutex keys_mutex;
  Key key;
  {
    std::lock_guard lock(keys_mutex);
    auto& cached = keys[type];
    if (!cached) cached = make_key(type);
    // The extra reference lets the cache and the local Key each free the same EVP_PKEY once.
    EVP_PKEY_up_ref(cached.get());
    key.reset(cached.get());
  }
  long seconds = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(valid_for).count());
  Cert cert = make_cert(names.empty() ? label : names.front(), key.get(), ca->cert.get(), ca->key.get(), false,
                        names, seconds);
  // The label names the files, so a second issue() with the same label writes over the first pair.
  TestCertFiles files{(dir_ / (label + ".crt")).string(), (dir_ / (label + ".key")).string()};
  write_pem(files.cert, cert.get(), nullptr);
  write_pem(files.key, nullptr, key.get());
  return files;
}

TlsTestPki& shared_test_pki() {
  static TlsTestPki pki;
  // A function-local static runs its initializer once, even with several threads, and here after
  // pki is complete. The 1 replaces a value already in the environment.
  static const bool env_set = [] {
    setenv("KELVRA_EXTRA_CA_FILE", pki.ca_file().c_str(), 1);
    return true;
  }();
  (void)env_set;
  return pki;
}

}  // namespace kelvra::test
