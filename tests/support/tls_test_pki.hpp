// A throw-away PKI for TLS tests, made with OpenSSL at test time: a trusted CA, an
// untrusted CA, and server certificates of each key type, written as PEM files into
// a temporary folder that is removed with the object.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace kelvra::test {

enum class TestKeyType { Rsa, EcdsaP256, EcdsaP384, Ed25519 };

struct TestCertFiles {
  std::string cert;  // PEM path of the leaf certificate
  std::string key;   // PEM path of its private key
};

class TlsTestPki {
 public:
  TlsTestPki();
  ~TlsTestPki();
  TlsTestPki(const TlsTestPki&) = delete;
  TlsTestPki& operator=(const TlsTestPki&) = delete;

  // PEM file of the trusted test CA (set it as KELVRA_EXTRA_CA_FILE).
  const std::string& ca_file() const { return ca_file_; }

  // A leaf for the DNS names and IP addresses `names`, signed by the trusted CA (or
  // by a CA nobody trusts), valid from now - 1 h for `valid_for` (negative: expired).
  TestCertFiles issue(const std::string& label, TestKeyType type, const std::vector<std::string>& names,
                      bool trusted = true, std::chrono::hours valid_for = std::chrono::hours(24));

  const std::filesystem::path& dir() const { return dir_; }

 private:
  struct Ca;
  std::filesystem::path dir_;
  std::string ca_file_;
  Ca* trusted_;
  Ca* untrusted_;
};

// The test PKI of this test binary, made on first use; its CA becomes the value of
// KELVRA_EXTRA_CA_FILE before any TLS client of the process is built.
TlsTestPki& shared_test_pki();

}  // namespace kelvra::test
