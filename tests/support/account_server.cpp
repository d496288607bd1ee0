#include "tests/support/account_server.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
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

namespace kelvra::test {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

ScriptedAnswer ScriptedAnswer::with_data(nlohmann::json data, int code) {
  ScriptedAnswer answer;
  answer.envelope = {{"code", code}, {"msg", "ok"}, {"data", std::move(data)}};
  return answer;
}

struct AccountServer::Shared {
  explicit Shared(ssl::context::method method) : tls(method) {}
  ssl::context tls;
  mutable std::mutex mutex;
  std::map<std::string, ScriptedAnswer> scripts;
  std::vector<LoggedRequest> log;
  int failed_handshakes = 0;
};

namespace {

LoggedRequest log_entry(const http::request<http::string_body>& request) {
  LoggedRequest entry;
  entry.method = std::string(request.method_string());
  entry.target = std::string(request.target());
  entry.content_type = std::string(request[http::field::content_type]);
  entry.body = request.body();
  if (auto plain = account::decrypt_text(entry.body)) {
    entry.plain = *plain;
    entry.json = nlohmann::json::parse(*plain, nullptr, false);
    if (entry.json.is_discarded()) entry.json = nullptr;
  }
  return entry;
}

template <class Shared>
asio::awaitable<void> serve(std::shared_ptr<Shared> shared, tcp::socket socket) {
  boost::system::error_code ec;
  ssl::stream<tcp::socket> stream(std::move(socket), shared->tls);
  co_await stream.async_handshake(ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) {
    std::lock_guard lock(shared->mutex);
    ++shared->failed_handshakes;
    co_return;
  }
  boost::beast::flat_buffer buffer;
  http::request<http::string_body> request;
  co_await http::async_read(stream, buffer, request, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return;

  ScriptedAnswer answer;
  answer.status = 404;
  {
    std::lock_guard lock(shared->mutex);
    shared->log.push_back(log_entry(request));
    if (auto it = shared->scripts.find(std::string(request.target())); it != shared->scripts.end())
      answer = it->second;
  }
  if (answer.delay.count() > 0) {
    asio::steady_timer timer(stream.get_executor(), answer.delay);
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  if (answer.drop) {
    stream.next_layer().close(ec);
    co_return;
  }
  http::response<http::string_body> response{static_cast<http::status>(answer.status), 11};
  response.body() = answer.raw_body ? *answer.raw_body : account::encrypt_text(answer.envelope.dump());
  response.keep_alive(false);
  response.prepare_payload();
  if (answer.truncate_body) {
    response.body().resize(response.body().size() / 2);  // Content-Length still promises it all
    http::response_serializer<http::string_body> serializer(response);
    co_await http::async_write(stream, serializer, asio::redirect_error(asio::use_awaitable, ec));
    stream.next_layer().close(ec);
    co_return;
  }
  co_await http::async_write(stream, response, asio::redirect_error(asio::use_awaitable, ec));
  co_await stream.async_shutdown(asio::redirect_error(asio::use_awaitable, ec));
}

template <class Shared>
asio::awaitable<void> accept_loop(std::shared_ptr<Shared> shared, tcp::acceptor acceptor) {
  for (;;) {
    boost::system::error_code ec;
    auto socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    asio::co_spawn(acceptor.get_executor(), serve(shared, std::move(socket)), asio::detached);
  }
}

}  // namespace

namespace {
// Set before main() runs, so that the process's body key is the test key from its
// first use on.
const bool test_key_installed = (install_test_body_key(), true);
}  // namespace

AccountServer::AccountServer(const TestPki& pki, ServerCert cert, bool require_client_cert)
    : shared_(std::make_shared<Shared>(ssl::context::tls_server)) {
  install_test_body_key();
  const CertAndKey& identity = cert == ServerCert::Trusted     ? pki.server
                               : cert == ServerCert::WrongName ? pki.wrong_name
                                                               : pki.rogue;
  shared_->tls.use_certificate_chain_file(identity.cert.string());
  shared_->tls.use_private_key_file(identity.key.string(), ssl::context::pem);
  if (require_client_cert) {
    shared_->tls.load_verify_file(pki.client_ca.cert.string());
    shared_->tls.set_verify_mode(ssl::verify_peer | ssl::verify_fail_if_no_peer_cert);
  }
  tcp::acceptor acceptor(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  port_ = acceptor.local_endpoint().port();
  asio::co_spawn(io_, accept_loop(shared_, std::move(acceptor)), asio::detached);
  thread_ = std::thread([this] { io_.run(); });
}

AccountServer::~AccountServer() {
  io_.stop();
  thread_.join();
}

std::string AccountServer::url() const { return "https://localhost:" + std::to_string(port_); }

void AccountServer::script(const std::string& path, ScriptedAnswer answer) {
  std::lock_guard lock(shared_->mutex);
  shared_->scripts[path] = std::move(answer);
}

std::vector<LoggedRequest> AccountServer::requests() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->log;
}

int AccountServer::failed_handshakes() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->failed_handshakes;
}

}  // namespace kelvra::test
