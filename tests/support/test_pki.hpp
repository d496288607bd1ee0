// The throw-away PKI of the tests, made in this process with OpenSSL in a fresh folder.
//
// Fixed certificates, each a `<name>.pem` and `<name>.key` in dir():
//   ca         the test CA that servers' certificates chain to
//   server     "localhost" and 127.0.0.1, issued by the test CA
//   wrong_name "elsewhere.test", issued by the test CA (a name check must refuse it)
//   rogue      "localhost" and 127.0.0.1, issued by a CA nobody trusts (a chain check must refuse it)
//   client_ca  the CA of client certificates
//   client     a client certificate issued by client_ca
// and leaves made on demand by issue(), of any key type, under dir()/issued.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kelvra::test {

class TempDir;

enum class TestKeyType { Rsa, EcdsaP256, EcdsaP384, Ed25519 };

struct CertAndKey {
  std::filesystem::path cert;
  std::filesystem::path key;
};

struct TestCertFiles {
  std::string cert;  // PEM path of the leaf certificate
  std::string key;   // PEM path of its private key
};

class TestPki {
 public:
  // In a temporary folder removed with the object. A PKI that could not be made fails
  // the calling test and leaves ok() false.
  TestPki();
  // In `dir` (created when missing), whose files stay: for the test account service
  // program, whose clients need the CA and the client certificate.
  explicit TestPki(std::filesystem::path dir);
  ~TestPki();
  TestPki(const TestPki&) = delete;
  TestPki& operator=(const TestPki&) = delete;

  bool ok() const { return ok_; }
  const std::filesystem::path& dir() const { return dir_; }
  // PEM file of the trusted test CA (set it as KELVRA_EXTRA_CA_FILE).
  std::string ca_file() const { return ca.cert.string(); }

  // A leaf for the DNS names and IP addresses `names`, signed by the test CA (or by the
  // CA nobody trusts), valid from now - 1 h for `valid_for` (negative: expired).
  TestCertFiles issue(const std::string& label, TestKeyType type, const std::vector<std::string>& names,
                      bool trusted = true, std::chrono::hours valid_for = std::chrono::hours(24));

  CertAndKey ca, server, wrong_name, rogue, client_ca, client;

 private:
  struct Ca;
  void build();
  void make_all();  // throws std::runtime_error

  std::unique_ptr<TempDir> temp_;  // the folder, when it goes with the object
  std::filesystem::path dir_;
  bool ok_ = false;
  std::unique_ptr<Ca> trusted_, untrusted_, clients_;
};

// The test PKI of this test binary, made on first use; its CA becomes the value of
// KELVRA_EXTRA_CA_FILE before any TLS client of the process is built.
TestPki& shared_test_pki();

}  // namespace kelvra::test
