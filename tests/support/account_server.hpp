// A stand-in account service for tests: HTTPS on 127.0.0.1 with a certificate from the
// test PKI, bodies sealed with the body cipher, scripted answers per path and a log of
// every request it received (decrypted where it could be).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <nlohmann/json.hpp>

#include "tests/support/test_body_key.hpp"  // the server and the code under test share its key
#include "tests/support/test_pki.hpp"

namespace kelvra::test {

// How the service answers one path.
struct ScriptedAnswer {
  unsigned status = 200;
  std::chrono::milliseconds delay{0};  // before the answer's head is sent
  bool drop = false;                   // close the connection instead of answering
  bool truncate_body = false;          // send the head and half the body, then close
  std::optional<std::string> raw_body; // sent as it is instead of the sealed envelope
  nlohmann::json envelope = {{"code", 0}, {"msg", "ok"}, {"data", nullptr}};

  // An answer whose envelope carries `data` and `code`.
  static ScriptedAnswer with_data(nlohmann::json data, int code = 0);
};

struct LoggedRequest {
  std::string method;
  std::string target;
  std::string content_type;            // empty when the request had none
  std::string body;                    // as received
  std::optional<std::string> plain;    // the body decrypted, when it was sealed
  nlohmann::json json;                 // the decrypted body parsed, null otherwise
};

enum class ServerCert {
  Trusted,    // the test PKI's server certificate
  WrongName,  // issued by the test CA for another name
  Rogue,      // issued by a CA nobody trusts
};

class AccountServer {
 public:
  explicit AccountServer(const TestPki& pki, ServerCert cert = ServerCert::Trusted,
                         bool require_client_cert = false);
  ~AccountServer();
  AccountServer(const AccountServer&) = delete;
  AccountServer& operator=(const AccountServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "https://localhost:<port>"
  std::string url() const;

  // Every later request to `path` gets `answer`. Unscripted paths answer 404.
  void script(const std::string& path, ScriptedAnswer answer);
  std::vector<LoggedRequest> requests() const;
  // TLS handshakes that failed (a client that refused the certificate, for example).
  int failed_handshakes() const;

 private:
  struct Shared;
  boost::asio::io_context io_;
  std::shared_ptr<Shared> shared_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace kelvra::test
