/*
 * Runs an HTTPS server on its own thread for tests and answers from a script, a queue or the demo
 * account. The constructor sets up TLS, binds the port and starts accept_loop, which spawns a
 * serve coroutine per connection: handshake, one request, log entry, answer, close. Callers'
 * threads and the server thread meet in Shared, whose mutex guards the scripts, the log and the
 * demo. That mutex is not recursive, so code that runs while it is held, on_request and with_demo
 * callbacks included, must not call a server method that locks it.
 */
#include "tests/support/account_server.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "core/account/body_cipher.hpp"
#include "tests/support/private_file.hpp"

namespace kelvra::test {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// demo_body stays false, so answer_for returns this envelope without asking the demo account.
ScriptedAnswer ScriptedAnswer::with_data(nlohmann::json data, int code) {
  ScriptedAnswer answer;
  answer.envelope = {{"code", code}, {"msg", "ok"}, {"data", std::move(data)}};
  return answer;
}

// Missing keys fall back to a plain 200 answer without delay. A value of the wrong JSON type makes
// the json library throw.
ScriptedAnswer ScriptedAnswer::from_scenario(const nlohmann::json& entry) {
  ScriptedAnswer answer;
  answer.status = entry.value("status", 200u);
  answer.delay = std::chrono::milliseconds(entry.value("delay_ms", 0));
  answer.drop = entry.value("drop", false);
  answer.truncate_body = entry.value("truncate", false);
  if (entry.contains("raw_body")) answer.raw_body = entry["raw_body"].get<std::string>();
  // One of the three keys is enough to build an envelope, and the others get defaults: {"code": 7}
  // becomes {"code": 7, "msg": "ok", "data": null}.
  const bool has_envelope = entry.contains("code") || entry.contains("msg") || entry.contains("data");
  // An entry that sets neither an envelope nor a raw body, such as {"delay_ms": 300}, changes how
  // the demo's answer is delivered and keeps its body.
  answer.demo_body = !has_envelope && !answer.raw_body;
  if (has_envelope)
    answer.envelope = {{"code", entry.value("code", 0)},
                       {"msg", entry.contains("msg") ? entry["msg"] : nlohmann::json("ok")},
                       {"data", entry.contains("data") ? entry["data"] : nlohmann::json(nullptr)}};
  return answer;
}

// State that the server's coroutines and the public methods both use. Coroutines hold it by
// shared_ptr, so it lives until the last of them is destroyed. tls and on_request are set before
// the server thread starts and are not reassigned afterwards, so they are used without further
// locking rules; the remaining fields need the mutex once the thread runs.
struct AccountServer::Shared {
  Shared(ssl::context::method method, DemoAccountOptions demo_options) : tls(method), demo(std::move(demo_options)) {}
  ssl::context tls;
  mutable std::mutex mutex;
  std::map<std::string, ScriptedAnswer> scripts;
  std::map<std::string, std::deque<ScriptedAnswer>> queued;
  std::vector<LoggedRequest> log;
  std::function<void(const LoggedRequest&)> on_request;
  DemoAccount demo;
  int failed_handshakes = 0;
  bool dead = false;
  bool reports_only_without_cert = false;

  // The answer for one request, under the lock.
  ScriptedAnswer answer_for(const LoggedRequest& request) {
    // Scripts are keyed by path alone: "/a?b=1" looks up "/a". Without a '?', find gives npos and
    // substr keeps the whole target.
    const std::string path = request.target.substr(0, request.target.find('?'));
    // Files (the platform rules) are public, as on a deployment's file host.
    if (reports_only_without_cert && !request.client_certificate && path != demo.options().flow_path &&
        path != demo.options().trace_path && !path.starts_with("/files/"))
      return ScriptedAnswer{.status = 403};
    // A queued answer is used up by the request that takes it; once the queue for a path is empty,
    // the lasting script applies again. The 403 check comes first, so a refused request leaves the
    // queue as it was.
    std::optional<ScriptedAnswer> scripted;
    if (auto it = queued.find(path); it != queued.end() && !it->second.empty()) {
      scripted = std::move(it->second.front());
      it->second.pop_front();
    } else if (auto found = scripts.find(path); found != scripts.end()) {
      scripted = found->second;
    }
    // A complete scripted answer returns here without calling the demo, so such a request cannot
    // change the demo account's state.
    if (scripted && !scripted->demo_body) return *scripted;
    auto demo_answer = demo.answer(request.method, path, request.json);
    ScriptedAnswer answer = demo_answer ? *demo_answer : ScriptedAnswer{.status = 404};
    // The scripted status replaces the demo's even when the entry did not name one, since
    // from_scenario defaults it to 200. For a path the demo does not know, this turns the 404 into
    // the scripted status with the default envelope.
    if (scripted) {  // the demo's body with the scripted status, delay and ending
      answer.status = scripted->status;
      answer.delay = scripted->delay;
      answer.drop = scripted->drop;
      answer.truncate_body = scripted->truncate_body;
    }
    return answer;
  }
};

namespace {

// Takes no lock, so serve can decrypt and parse before it locks the mutex.
LoggedRequest log_entry(const http::request<http::string_body>& request, bool client_certificate) {
  LoggedRequest entry;
  entry.method = std::string(request.method_string());
  entry.target = std::string(request.target());
  entry.content_type = std::string(request[http::field::content_type]);
  entry.body = request.body();
  entry.client_certificate = client_certificate;
  // An empty body is left out even if decryption accepts it, so plain stays unset for requests
  // without a body.
  if (auto plain = account::decrypt_text(entry.body); plain && !entry.body.empty()) {
    entry.plain = *plain;
    // The false argument makes parse return a discarded value instead of throwing. It is turned
    // into null because readers of the log expect a normal JSON value.
    entry.json = nlohmann::json::parse(*plain, nullptr, false);
    if (entry.json.is_discarded()) entry.json = nullptr;
  }
  return entry;
}

std::string md5_of_certificate(X509* certificate) {
  // With a null pointer, i2d_X509 allocates the buffer itself and the caller owns it, hence
  // OPENSSL_free below.
  unsigned char* der = nullptr;
  const int length = i2d_X509(certificate, &der);
  if (length <= 0) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned digest_length = 0;
  EVP_Digest(der, static_cast<std::size_t>(length), digest, &digest_length, EVP_md5(), nullptr);
  OPENSSL_free(der);
  std::string hex;
  for (unsigned i = 0; i < digest_length; ++i) {
    // Two digits and the terminating zero. The 02 in the format keeps leading zeros, so byte 10
    // becomes "0a".
    char two[3];
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

// A template because AccountServer::Shared is private: the type is deduced from the argument and
// never has to be named here. The coroutine handles one request and then closes. The mutex is held
// in short blocks that end before the next co_await, since a coroutine suspended with it locked
// would block the server thread and callers alike.
template <class Shared>
asio::awaitable<void> serve(std::shared_ptr<Shared> shared, tcp::socket socket) {
  boost::system::error_code ec;
  {
    std::lock_guard lock(shared->mutex);
    // Checked before the handshake, so connections to a dead server do not count as failed
    // handshakes. A connection already past this point is still answered.
    if (shared->dead) {
      socket.close(ec);
      co_return;
    }
  }
  ssl::stream<tcp::socket> stream(std::move(socket), shared->tls);
  co_await stream.async_handshake(ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) {
    std::lock_guard lock(shared->mutex);
    ++shared->failed_handshakes;
    co_return;
  }
  // Null when no certificate was asked for or the client sent none; one that fails verification
  // has already ended the handshake. The get0 form lends the pointer, so there is nothing to free.
  const bool client_certificate = SSL_get0_peer_certificate(stream.native_handle()) != nullptr;
  boost::beast::flat_buffer buffer;
  http::request<http::string_body> request;
  co_await http::async_read(stream, buffer, request, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return;

  ScriptedAnswer answer;
  {
    LoggedRequest entry = log_entry(request, client_certificate);
    std::lock_guard lock(shared->mutex);
    // The request is logged before its answer is sent, so a client that has its answer finds the
    // request in requests(). The entry is moved into the log last because answer_for and
    // on_request still read it.
    answer = shared->answer_for(entry);
    if (shared->on_request) shared->on_request(entry);
    shared->log.push_back(std::move(entry));
  }
  // The timer suspends this coroutine alone; other connections go on being served meanwhile.
  if (answer.delay.count() > 0) {
    asio::steady_timer timer(stream.get_executor(), answer.delay);
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  if (answer.drop) {
    // Closes the TCP socket without a TLS close_notify, so the client sees the connection break
    // off and not end in order.
    stream.next_layer().close(ec);
    co_return;
  }
  http::response<http::string_body> response{static_cast<http::status>(answer.status), 11};
  // HTTP gives these statuses no body, so the scripted envelope or raw body is left out for them.
  const bool bodiless = answer.status == 204 || answer.status == 304 || answer.status < 200;
  if (!bodiless) response.body() = answer.raw_body ? *answer.raw_body : account::encrypt_text(answer.envelope.dump());
  response.keep_alive(false);
  response.prepare_payload();
  if (answer.truncate_body) {
    // prepare_payload has to run before this, as it takes Content-Length from the full body. A
    // 10-byte body is announced as 10 and 5 bytes are sent.
    response.body().resize(response.body().size() / 2);  // Content-Length still promises it all
    http::response_serializer<http::string_body> serializer(response);
    co_await http::async_write(stream, serializer, asio::redirect_error(asio::use_awaitable, ec));
    stream.next_layer().close(ec);
    co_return;
  }
  co_await http::async_write(stream, response, asio::redirect_error(asio::use_awaitable, ec));
  co_await stream.async_shutdown(asio::redirect_error(asio::use_awaitable, ec));
}

// Owns the acceptor, which was moved into the coroutine. The pending accept is also what keeps
// io_.run() from returning while no client is connected. The first accept error ends the loop for
// good.
template <class Shared>
asio::awaitable<void> accept_loop(std::shared_ptr<Shared> shared, tcp::acceptor acceptor) {
  for (;;) {
    boost::system::error_code ec;
    auto socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    auto executor = acceptor.get_executor();
    asio::co_spawn(executor, serve(shared, std::move(socket)), asio::detached);
  }
}

}  // namespace

// The string is built on the first call and lives to the end of the process, so callers may keep
// the reference.
const std::string& test_body_key_hex() {
  static const std::string hex = body_key_hex(install_test_body_key());
  return hex;
}

namespace {
// Set before main() runs, so that the process's body key is the test key from its
// first use on.
const bool test_key_installed = (install_test_body_key(), true);
}  // namespace

// An unreadable file and one without a certificate both give an empty string.
std::string certificate_file_md5(const std::filesystem::path& pem) {
  FILE* file = std::fopen(pem.c_str(), "r");
  if (file == nullptr) return {};
  X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  if (certificate == nullptr) return {};
  std::string md5 = md5_of_certificate(certificate);
  X509_free(certificate);
  return md5;
}

AccountServer::AccountServer(const TestPki& pki, ServerCert cert, bool require_client_cert)
    : AccountServer(pki, AccountServerOptions{.cert = cert, .require_client_cert = require_client_cert}) {}

// The order matters: certificates and callback are in place before the thread starts, so they need
// no lock here. The acceptor is listening when the constructor returns, and clients can connect at
// once.
AccountServer::AccountServer(const TestPki& pki, AccountServerOptions options)
    : shared_(std::make_shared<Shared>(ssl::context::tls_server, options.demo)) {
  install_test_body_key();
  const CertAndKey& identity = options.cert == ServerCert::Trusted     ? pki.server
                               : options.cert == ServerCert::WrongName ? pki.wrong_name
                                                                       : pki.rogue;
  shared_->tls.use_certificate_chain_file(identity.cert.string());
  shared_->tls.use_private_key_file(identity.key.string(), ssl::context::pem);
  if (options.require_client_cert) {
    shared_->tls.load_verify_file(pki.client_ca.cert.string());
    // verify_peer alone asks for a certificate but lets a client without one through; answer_for
    // then limits what it may fetch. The second flag makes the handshake fail instead.
    shared_->tls.set_verify_mode(
        options.reports_without_client_cert ? ssl::verify_peer : ssl::verify_peer | ssl::verify_fail_if_no_peer_cert);
    shared_->reports_only_without_cert = options.reports_without_client_cert;
  }
  shared_->on_request = std::move(options.on_request);
  certificate_md5_ = certificate_file_md5(identity.cert);
  tcp::acceptor acceptor(io_, tcp::endpoint(asio::ip::make_address(options.address), options.port));
  // With port 0 the system picks the port, so it is read back here, before ip_url() below uses it.
  port_ = acceptor.local_endpoint().port();
  shared_->demo.set_service_url(ip_url());
  shared_->demo.set_certificate_md5(certificate_md5_);
  asio::co_spawn(io_, accept_loop(shared_, std::move(acceptor)), asio::detached);
  thread_ = std::thread([this] { io_.run(); });
}

// stop() abandons waiting coroutines, and join() must finish before the members go away. Suspended
// coroutines are destroyed with io_, which is declared first and so destroyed last; their own
// shared_ptr copies keep Shared alive until then.
AccountServer::~AccountServer() {
  io_.stop();
  thread_.join();
}

std::string AccountServer::url() const { return "https://localhost:" + std::to_string(port_); }
std::string AccountServer::ip_url() const { return "https://127.0.0.1:" + std::to_string(port_); }

// The path must be given without a query string. A second call for the same path replaces the
// first.
void AccountServer::script(const std::string& path, ScriptedAnswer answer) {
  std::lock_guard lock(shared_->mutex);
  shared_->scripts[path] = std::move(answer);
}

void AccountServer::queue(const std::string& path, ScriptedAnswer answer) {
  std::lock_guard lock(shared_->mutex);
  shared_->queued[path].push_back(std::move(answer));
}

// Demo options changed by load_scenario or with_demo are kept.
void AccountServer::clear_scripts() {
  std::lock_guard lock(shared_->mutex);
  shared_->scripts.clear();
  shared_->queued.clear();
}

// Keys that are missing leave the current setting alone, so scenarios can be applied on top of
// each other.
void AccountServer::load_scenario(const nlohmann::json& scenario) {
  // set_dead locks the mutex itself, so it has to come before the lock_guard below; after it, the
  // call would deadlock.
  if (scenario.contains("dead")) set_dead(scenario["dead"].get<bool>());
  std::lock_guard lock(shared_->mutex);
  auto& demo = shared_->demo.options();
  if (scenario.contains("order_paid_after")) demo.order_paid_after = scenario["order_paid_after"].get<int>();
  if (scenario.contains("resolve")) demo.resolve_hosts = scenario["resolve"].get<std::vector<std::string>>();
  if (scenario.contains("trace_answer")) demo.trace_answer = scenario["trace_answer"].get<std::string>();
  if (scenario.contains("risk_notify")) demo.risk_notify = scenario["risk_notify"].get<bool>();
  if (scenario.contains("ss_links")) demo.ss_links = scenario["ss_links"].get<std::vector<std::string>>();
  if (scenario.contains("dns")) {
    demo.dns_secure = scenario["dns"].value("secure", demo.dns_secure);
    demo.dns_bare = scenario["dns"].value("bare", demo.dns_bare);
  }
  if (scenario.contains("user")) {
    const auto& user = scenario["user"];
    demo.user_name = user.value("user_name", demo.user_name);
    demo.password = user.value("password", demo.password);
    demo.token = user.value("token", demo.token);
    demo.role = user.value("role", demo.role);
    demo.vip_days = user.value("time", demo.vip_days);
  }
  if (scenario.contains("answers")) {
    for (const auto& [path, entry] : scenario["answers"].items()) {
      // An array is appended to the path's queue and a single entry replaces its script. With
      // [{"status": 500}, {}] the first request gets the demo's body with 500 and the second gets
      // it with 200.
      if (entry.is_array()) {
        for (const auto& one : entry) shared_->queued[path].push_back(ScriptedAnswer::from_scenario(one));
      } else {
        shared_->scripts[path] = ScriptedAnswer::from_scenario(entry);
      }
    }
  }
}

void AccountServer::set_dead(bool dead) {
  std::lock_guard lock(shared_->mutex);
  shared_->dead = dead;
}

// Returns a copy, so the caller can walk through it while the server goes on logging.
std::vector<LoggedRequest> AccountServer::requests() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->log;
}

void AccountServer::clear_requests() {
  std::lock_guard lock(shared_->mutex);
  shared_->log.clear();
}

int AccountServer::failed_handshakes() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->failed_handshakes;
}

void AccountServer::with_demo(const std::function<void(DemoAccount&)>& change) {
  std::lock_guard lock(shared_->mutex);
  // The reference is valid under the lock alone; the callback must not keep it.
  change(shared_->demo);
}

}  // namespace kelvra::test
