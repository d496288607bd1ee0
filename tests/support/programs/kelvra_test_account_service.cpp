// kelvra_test_account_service: the test account service as a program, for the README's
// run command, the interface's screen work and tests that want a separate process.
// It serves the demo account (tests/support/demo_account.hpp) over HTTPS on loopback:
// every "/api_v2/" endpoint of the interface, "/domain/resolve", the platform rule file
// ("/files/acl_platform.conf"), a demo payment page ("/pay/<oid>") and the service's
// flow and trace reports ("/api_v2/flow/report", "/api_v2/tracing").
//
// Options:
//   --port N            port to listen on (default 0: any free port)
//   --address A         address to listen on (default 127.0.0.1; keep it on loopback)
//   --pki-dir DIR       folder for the test PKI made at start (default: a new folder
//                       under the temporary folder). It holds ca.pem (trust it:
//                       KELVRA_API_CA_FILE / KELVRA_ACCOUNT_CA_FILE), client.pem and
//                       client.key (KELVRA_API_CLIENT_CERT_FILE / _KEY_FILE), client_ca.pem,
//                       server.pem, rogue.pem and body.key. Nothing is reused from an
//                       earlier run: every start makes new keys.
//   --body-key-file F   the body key (64 hex characters); default: DIR/body.key,
//                       written with the test key
//   --ss-link LINK      a shared line's server link (repeat for more lines); default one
//                       line to ss://aes-256-gcm:demo-password@127.0.0.1:8388
//   --scenario FILE     a scenario document (below), applied at start
//   --paid-after N      polls after which an order is paid (default 2; 0: never)
//   --log FILE          append every request as one JSON line: method, target,
//                       client_certificate, plain (the decrypted body) or body
//   --reports-without-cert  let a handshake without a client certificate through, but
//                       serve such a connection only the two report paths (the
//                       service's reporter has no client certificate; everything else
//                       answers 403). Use it when the service reports to this program too
//   --no-client-cert    do not ask for a client certificate at all
//                       By default a handshake without one fails.
//   --cert rogue|wrong-name   present a certificate clients must refuse (pin tests)
//
// Scenario document (JSON, every member optional):
//   { "dead": false,                    // close every connection at once
//     "order_paid_after": 2,
//     "resolve": ["https://127.0.0.1:9444"],   // answer of /domain/resolve
//     "trace_answer": "ok",             // "Terminal" ends the service's engine
//     "risk_notify": true,              // the interface shows its user guide once
//     "ss_links": ["ss://..."],         // the shared lines' links (as --ss-link; a file
//                                       // of mode 0600 keeps their passwords private)
//     "dns": {"secure": "...", "bare": "..."},  // the site settings' name servers
//     "user": {"user_name": "...", "password": "...", "token": "...", "role": 3, "time": 30},
//     "answers": { "/api_v2/user_login": {"code": 1023, "msg": "limit"},
//                  "/api_v2/node_list": [{"status": 500}, {"delay_ms": 3000}] } }
// An answer entry holds any of status, delay_ms, drop, truncate, raw_body, code, msg,
// data. Without code, msg, data and raw_body it keeps the demo account's body. A list is
// played once, entry by entry, and then the demo account answers again; a single entry
// answers every request to its path.
//
// On start it prints one line "listening <url> pki <dir>" and then serves until SIGINT
// or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>

#include "tests/support/account_server.hpp"
#include "tests/support/test_pki.hpp"

namespace {

using namespace kelvra::test;

int usage(const std::string& problem) {
  std::cerr << "kelvra_test_account_service: " << problem << "\n"
            << "usage: kelvra_test_account_service [--port N] [--address A] [--pki-dir DIR] [--body-key-file F]\n"
            << "       [--ss-link LINK]... [--scenario FILE] [--paid-after N] [--log FILE] [--reports-without-cert]\n"
            << "       [--no-client-cert]\n"
            << "       [--cert rogue|wrong-name]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  AccountServerOptions options{.require_client_cert = true};
  std::filesystem::path pki_dir;
  std::string body_key_file;
  std::string scenario_file;
  std::string log_file;
  std::vector<std::string> links;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string> v;
    try {
      if (arg == "--no-client-cert") {
        options.require_client_cert = false;
      } else if (arg == "--reports-without-cert") {
        options.reports_without_client_cert = true;
      } else if (!(v = value())) {
        return usage("missing value after " + arg);
      } else if (arg == "--port") {
        options.port = static_cast<std::uint16_t>(std::stoul(*v));
      } else if (arg == "--address") {
        options.address = *v;
      } else if (arg == "--pki-dir") {
        pki_dir = *v;
      } else if (arg == "--body-key-file") {
        body_key_file = *v;
      } else if (arg == "--ss-link") {
        links.push_back(*v);
      } else if (arg == "--scenario") {
        scenario_file = *v;
      } else if (arg == "--paid-after") {
        options.demo.order_paid_after = std::stoi(*v);
      } else if (arg == "--log") {
        log_file = *v;
      } else if (arg == "--cert") {
        if (*v == "rogue") options.cert = ServerCert::Rogue;
        else if (*v == "wrong-name") options.cert = ServerCert::WrongName;
        else return usage("unknown --cert " + *v);
      } else {
        return usage("unknown option " + arg);
      }
    } catch (const std::exception&) {
      return usage("bad value for " + arg);
    }
  }
  if (!links.empty()) options.demo.ss_links = links;

  nlohmann::json scenario = nlohmann::json::object();
  if (!scenario_file.empty()) {
    std::ifstream in(scenario_file);
    scenario = nlohmann::json::parse(in, nullptr, false);
    if (!in || scenario.is_discarded() || !scenario.is_object()) return usage("cannot read scenario " + scenario_file);
  }

  if (pki_dir.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvra-account-service-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return usage("cannot make a temporary folder");
    pki_dir = pattern;
  }
  TestPki pki(pki_dir);
  if (!pki.ok()) {
    std::cerr << "kelvra_test_account_service: openssl could not make the test PKI in " << pki_dir << "\n";
    return 1;
  }
  if (body_key_file.empty()) {
    body_key_file = (pki_dir / "body.key").string();
    std::ofstream(body_key_file) << test_body_key_hex() << "\n";
    std::filesystem::permissions(body_key_file,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  ::setenv("KELVRA_BODY_KEY_FILE", body_key_file.c_str(), 1);

  std::mutex log_mutex;
  std::ofstream log;
  if (!log_file.empty()) {
    log.open(log_file, std::ios::app);
    if (!log) return usage("cannot open log " + log_file);
    options.on_request = [&](const LoggedRequest& request) {
      nlohmann::ordered_json line{
          {"method", request.method}, {"target", request.target}, {"client_certificate", request.client_certificate}};
      if (request.plain) line["plain"] = *request.plain;
      else line["body"] = request.body;
      std::lock_guard lock(log_mutex);
      log << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n" << std::flush;
    };
  }

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // the server's thread inherits the mask

  try {
    AccountServer server(pki, options);
    server.load_scenario(scenario);
    std::cout << "listening " << server.ip_url() << " pki " << pki_dir.string() << std::endl;
    int received = 0;
    sigwait(&signals, &received);
  } catch (const std::exception& e) {
    std::cerr << "kelvra_test_account_service: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
