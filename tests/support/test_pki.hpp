// A throw-away PKI for TLS tests, made with the `openssl` program in a fresh
// temporary folder and removed with the object.
//
//   ca         the test CA that servers' certificates chain to
//   server     "localhost" and 127.0.0.1, issued by the test CA
//   wrong_name "elsewhere.test", issued by the test CA (a name check must refuse it)
//   rogue      "localhost" and 127.0.0.1, issued by an untrusted CA (a chain check must refuse it)
//   client_ca  the CA of client certificates
//   client     a client certificate issued by client_ca
#pragma once

#include <filesystem>
#include <string>

namespace kelvra::test {

struct CertAndKey {
  std::filesystem::path cert;
  std::filesystem::path key;
};

class TestPki {
 public:
  // Builds everything; fails the calling test (and leaves `ok()` false) when openssl
  // is missing or fails.
  TestPki();
  // Builds into `dir` (created when missing) and leaves the files there: for the test
  // account service program, whose clients need the CA and the client certificate.
  explicit TestPki(std::filesystem::path dir);
  ~TestPki();
  TestPki(const TestPki&) = delete;
  TestPki& operator=(const TestPki&) = delete;

  bool ok() const { return ok_; }
  const std::filesystem::path& dir() const { return dir_; }

  CertAndKey ca, server, wrong_name, rogue, client_ca, client;

 private:
  void build();

  std::filesystem::path dir_;
  bool ok_ = false;
  bool keep_ = false;
};

}  // namespace kelvra::test
