/*
 * Builds a small certificate hierarchy in memory with OpenSSL and writes it out as PEM files. Both
 * constructors go through build() to make_all(), which creates three self-signed CAs and then
 * signs the fixed leaves with them. The CA keys stay in the object, so issue() can sign further
 * leaves later, but only if ok_ was set. Leaf keys are shared per key type across the process,
 * while each CA gets a key of its own.
 */
#include "tests/support/test_pki.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>

#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>
#include <boost/asio/ip/address.hpp>

#include "tests/support/temp_dir.hpp"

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

// Turns a failed step into an exception: build() reports it as a test failure, while issue() lets
// it reach the caller.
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

// One key per type serves every leaf: key generation (RSA above all) is the slow part.
Key shared_key(TestKeyType type) {
  static std::map<TestKeyType, Key> keys;
  static std::mutex keys_mutex;
  std::lock_guard lock(keys_mutex);
  auto& cached = keys[type];
  if (!cached) cached = make_key(type);
  // The map and the returned Key each free one reference. Without this extra one, the first caller
  // to drop its Key would leave the cached pointer dangling.
  EVP_PKEY_up_ref(cached.get());
  return Key(cached.get());
}

// The context gives OpenSSL both certificates, because values such as "hash" and "keyid" are
// computed from the subject's or the issuer's key data. X509_add_ext stores a copy, so the
// extension made here is still ours to free.
void add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

enum class Role { Ca, Server, Client };

// Builds and signs one certificate. A null issuer makes it self-signed, in which case issuer_key
// must be the certificate's own key. The names are used for leaves only and are ignored for a CA.
Cert make_cert(const std::string& cn, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, Role role,
               const std::vector<std::string>& names, long valid_seconds) {
  static long serial = 1;
  Cert cert(X509_new());
  // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  if (valid_seconds >= 0) {
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), valid_seconds);
  } else {
    // For an expired certificate the start must still come before the end: -3600 gives a validity
    // from two hours ago to one hour ago.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 2 * valid_seconds);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), valid_seconds);
  }
  // Must come before the extensions, since the "hash" key identifier of a CA is computed from this
  // public key.
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  if (role == Role::Ca) {
    add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_ext(cert.get(), signer, NID_subject_key_identifier, "hash");
  } else {
    add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(cert.get(), signer, NID_ext_key_usage, role == Role::Server ? "serverAuth" : "clientAuth");
    // Copies the issuer's subject key identifier, which is why the CA branch has to add one.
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
  // Ed25519 hashes internally, and OpenSSL refuses to sign with it when a digest is given. The
  // issuer's key decides this, not the key being certified.
  const EVP_MD* md = EVP_PKEY_id(issuer_key) == EVP_PKEY_ED25519 ? nullptr : EVP_sha256();
  check(X509_sign(cert.get(), issuer_key, md) > 0, "sign");
  return cert;
}

// A file with a private key is made with mode 0600, as the code under test demands.
void write_pem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, key ? 0600 : 0644);
  check(fd >= 0, "open pem file");
  FILE* f = ::fdopen(fd, "w");
  // A failed fdopen does not take over the descriptor, so it is closed here before check throws.
  // On success fclose closes it.
  if (f == nullptr) ::close(fd);
  check(f != nullptr, "open pem file");
  if (cert) PEM_write_X509(f, cert);
  if (key) PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
}

constexpr long kCaSeconds = 86400L * 30;
constexpr long kLeafSeconds = 86400L * 2;

}  // namespace

struct TestPki::Ca {
  Key key;
  Cert cert;
};

// temp_ is declared before dir_, so the folder exists by the time its path is read.
TestPki::TestPki() : temp_(std::make_unique<TempDir>("kelvra-pki")), dir_(temp_->path()) { build(); }

TestPki::TestPki(std::filesystem::path dir) : dir_(std::move(dir)) { build(); }

// Defined here because Ca and TempDir are incomplete types in the header, and unique_ptr needs
// them complete to delete them.
TestPki::~TestPki() = default;

// Does not let a std::exception out of the constructor: it fails the current test and leaves ok_
// false, which issue() checks later.
void TestPki::build() {
  try {
    make_all();
    ok_ = true;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "cannot make the test PKI in " << dir_ << ": " << e.what();
  }
}

void TestPki::make_all() {
  std::filesystem::create_directories(dir_ / "issued");
  auto make_ca = [](const char* cn) {
    // The certificate starts out null because signing it needs the key that is already in place.
    auto made = std::make_unique<Ca>(Ca{make_key(TestKeyType::EcdsaP256), nullptr});
    made->cert = make_cert(cn, made->key.get(), nullptr, made->key.get(), Role::Ca, {}, kCaSeconds);
    return made;
  };
  auto files = [&](const std::string& name) { return CertAndKey{dir_ / (name + ".pem"), dir_ / (name + ".key")}; };
  auto write = [](const CertAndKey& out, X509* cert, EVP_PKEY* key) {
    write_pem(out.cert, cert, nullptr);
    write_pem(out.key, nullptr, key);
  };
  auto leaf = [&](const CertAndKey& out, const Ca& issuer, Role role, const std::string& cn,
                  const std::vector<std::string>& names) {
    Key key = shared_key(TestKeyType::EcdsaP256);
    Cert cert = make_cert(cn, key.get(), issuer.cert.get(), issuer.key.get(), role, names, kLeafSeconds);
    write(out, cert.get(), key.get());
  };
  trusted_ = make_ca("Kelvra Test CA");
  untrusted_ = make_ca("Kelvra Rogue CA");
  clients_ = make_ca("Kelvra Test Client CA");
  ca = files("ca");
  write(ca, trusted_->cert.get(), trusted_->key.get());
  client_ca = files("client_ca");
  write(client_ca, clients_->cert.get(), clients_->key.get());
  server = files("server");
  leaf(server, *trusted_, Role::Server, "localhost", {"localhost", "127.0.0.1"});
  wrong_name = files("wrong_name");
  leaf(wrong_name, *trusted_, Role::Server, "elsewhere.test", {"elsewhere.test"});
  rogue = files("rogue");
  leaf(rogue, *untrusted_, Role::Server, "localhost", {"localhost", "127.0.0.1"});
  client = files("client");
  leaf(client, *clients_, Role::Client, "kelvra-test-client", {});
}

// The label names the files, so issuing twice under one label overwrites the earlier pair. With no
// names, the label also becomes the common name and no alternative names are added.
TestCertFiles TestPki::issue(const std::string& label, TestKeyType type, const std::vector<std::string>& names,
                             bool trusted, std::chrono::hours valid_for) {
  check(ok_, "the PKI was not made");
  const Ca& issuer = trusted ? *trusted_ : *untrusted_;
  Key key = shared_key(type);
  const long seconds = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(valid_for).count());
  Cert cert = make_cert(names.empty() ? label : names.front(), key.get(), issuer.cert.get(), issuer.key.get(),
                        Role::Server, names, seconds);
  TestCertFiles out{(dir_ / "issued" / (label + ".crt")).string(), (dir_ / "issued" / (label + ".key")).string()};
  write_pem(out.cert, cert.get(), nullptr);
  write_pem(out.key, nullptr, key.get());
  return out;
}

TestPki& shared_test_pki() {
  static TestPki pki;
  // A static, so the variable is set once, and only after pki above has been constructed and its
  // CA path is known.
  static const bool env_set = [] {
    setenv("KELVRA_EXTRA_CA_FILE", pki.ca_file().c_str(), 1);
    return true;
  }();
  (void)env_set;
  return pki;
}

}  // namespace kelvra::test
