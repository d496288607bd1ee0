// A stand-in account service for tests and demos: HTTPS on 127.0.0.1 with a certificate
// from the test PKI, bodies sealed with the body cipher, and a log of every request it
// received (decrypted where it could be).
//
// Answers, first match wins: a queued answer for the path (played once each, in order),
// the answer scripted for the path, the demo account (demo_account.hpp: every endpoint of
// the interface and the two report paths), else 404. A dead server closes every
// connection as soon as it is accepted.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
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

#include "tests/support/demo_account.hpp"
#include "tests/support/test_body_key.hpp"  // the server and the code under test share its key
#include "tests/support/test_pki.hpp"

namespace kelvra::test {

// How the service answers one path.
struct ScriptedAnswer {
  unsigned status = 200;
  std::chrono::milliseconds delay{0};   // before the answer's head is sent
  bool drop = false;                    // close the connection instead of answering
  bool truncate_body = false;           // send the head and half the body, then close
  std::optional<std::string> raw_body;  // sent as it is instead of the sealed envelope
  nlohmann::json envelope = {{"code", 0}, {"msg", "ok"}, {"data", nullptr}};
  bool demo_body = false;  // keep the demo account's body; status, delay and drop apply

  // An answer whose envelope carries `data` and `code`.
  static ScriptedAnswer with_data(nlohmann::json data, int code = 0);
  // An answer read from a scenario entry (see kelvra_test_account_service.cpp for the form).
  static ScriptedAnswer from_scenario(const nlohmann::json& entry);
};

struct LoggedRequest {
  std::string method;
  std::string target;
  std::string content_type;          // empty when the request had none
  std::string body;                  // as received
  std::optional<std::string> plain;  // the body decrypted, when it was sealed
  nlohmann::json json;               // the decrypted body parsed, null otherwise
  bool client_certificate = false;   // the peer presented a certificate the service checked
};

enum class ServerCert {
  Trusted,    // the test PKI's server certificate
  WrongName,  // issued by the test CA for another name
  Rogue,      // issued by a CA nobody trusts
};

// The process's test body key (install_test_body_key) as 64 hexadecimal characters.
const std::string& test_body_key_hex();

struct AccountServerOptions {
  ServerCert cert = ServerCert::Trusted;
  bool require_client_cert = false;  // the handshake fails without a certificate of the client CA
  // With require_client_cert: a handshake without a certificate is let through, and such
  // a connection is served only the two report paths (the service's reporter has no
  // client certificate) and the files below "/files/"; every other path answers 403.
  bool reports_without_client_cert = false;
  std::string address = "127.0.0.1";
  std::uint16_t port = 0;  // 0: any free port
  DemoAccountOptions demo;
  // Called with every request as it is logged (on the server's thread).
  std::function<void(const LoggedRequest&)> on_request;
};

class AccountServer {
 public:
  explicit AccountServer(const TestPki& pki, ServerCert cert = ServerCert::Trusted, bool require_client_cert = false);
  AccountServer(const TestPki& pki, AccountServerOptions options);
  ~AccountServer();
  AccountServer(const AccountServer&) = delete;
  AccountServer& operator=(const AccountServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "https://localhost:<port>"
  std::string url() const;
  // "https://127.0.0.1:<port>"
  std::string ip_url() const;

  // Every later request to `path` gets `answer`.
  void script(const std::string& path, ScriptedAnswer answer);
  // The next request to `path` gets `answer` (queued answers are played in order).
  void queue(const std::string& path, ScriptedAnswer answer);
  // Drops every script and queued answer.
  void clear_scripts();
  // Applies a scenario document (see kelvra_test_account_service.cpp).
  void load_scenario(const nlohmann::json& scenario);
  void set_dead(bool dead);

  std::vector<LoggedRequest> requests() const;
  void clear_requests();
  // TLS handshakes that failed (a client that refused the certificate, for example).
  int failed_handshakes() const;
  // Reads or changes the demo account under the server's lock.
  void with_demo(const std::function<void(DemoAccount&)>& change);
  // Lower-case hex MD5 of the DER form of the certificate the server presents.
  const std::string& certificate_md5() const { return certificate_md5_; }

 private:
  struct Shared;
  boost::asio::io_context io_;
  std::shared_ptr<Shared> shared_;
  std::uint16_t port_ = 0;
  std::string certificate_md5_;
  std::thread thread_;
};

// Lower-case hex MD5 of the DER form of the first certificate in a PEM file; empty when
// the file holds none.
std::string certificate_file_md5(const std::filesystem::path& pem);

}  // namespace kelvra::test
