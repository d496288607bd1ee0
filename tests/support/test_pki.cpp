#include "tests/support/test_pki.hpp"

#include <cstdlib>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/peer_process.hpp"

namespace kelvra::test {

namespace {

bool openssl(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::run_program(argv).ok();
}

const std::vector<std::string> kEcKey{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"};

bool make_ca(const CertAndKey& out, const std::string& name) {
  std::vector<std::string> args{"req", "-x509"};
  args.insert(args.end(), kEcKey.begin(), kEcKey.end());
  args.insert(args.end(), {"-keyout", out.key, "-out", out.cert, "-days", "2", "-subj", "/CN=" + name,
                           "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                           "keyUsage=critical,keyCertSign,cRLSign"});
  return openssl(args);
}

bool make_leaf(const std::filesystem::path& dir, const CertAndKey& out, const CertAndKey& issuer,
               const std::string& name, const std::string& extensions) {
  const auto csr = out.cert.string() + ".csr";
  const auto ext = out.cert.string() + ".ext";
  std::ofstream(ext) << extensions << "\nbasicConstraints=CA:FALSE\n";
  std::vector<std::string> request{"req"};
  request.insert(request.end(), kEcKey.begin(), kEcKey.end());
  request.insert(request.end(), {"-keyout", out.key, "-out", csr, "-subj", "/CN=" + name});
  return openssl(request) &&
         openssl({"x509", "-req", "-in", csr, "-CA", issuer.cert, "-CAkey", issuer.key, "-CAcreateserial",
                  "-CAserial", (dir / "serial").string(), "-out", out.cert, "-days", "2", "-extfile", ext});
}

}  // namespace

TestPki::TestPki() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kelvra-pki-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary folder";
    return;
  }
  dir_ = pattern;
  build();
}

TestPki::TestPki(std::filesystem::path dir) : dir_(std::move(dir)), keep_(true) {
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  if (ec) {
    ADD_FAILURE() << "cannot make " << dir_;
    return;
  }
  build();
}

void TestPki::build() {
  auto pair = [&](const std::string& name) { return CertAndKey{dir_ / (name + ".pem"), dir_ / (name + ".key")}; };
  ca = pair("ca");
  server = pair("server");
  wrong_name = pair("wrong_name");
  rogue = pair("rogue");
  const CertAndKey rogue_ca = pair("rogue_ca");
  client_ca = pair("client_ca");
  client = pair("client");
  const std::string server_names = "subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth";
  ok_ = make_ca(ca, "Kelvra Test CA") &&
        make_leaf(dir_, server, ca, "localhost", server_names) &&
        make_leaf(dir_, wrong_name, ca, "elsewhere.test",
                  "subjectAltName=DNS:elsewhere.test\nextendedKeyUsage=serverAuth") &&
        make_ca(rogue_ca, "Kelvra Rogue CA") &&  // same names as the server, trusted by nobody
        make_leaf(dir_, rogue, rogue_ca, "localhost", server_names) &&
        make_ca(client_ca, "Kelvra Test Client CA") &&
        make_leaf(dir_, client, client_ca, "kelvra-test-client", "extendedKeyUsage=clientAuth");
  if (!ok_) ADD_FAILURE() << "openssl could not build the test PKI in " << dir_;
}

TestPki::~TestPki() {
  std::error_code ec;
  if (!dir_.empty() && !keep_) std::filesystem::remove_all(dir_, ec);
}

}  // namespace kelvra::test
