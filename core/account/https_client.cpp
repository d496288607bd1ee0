/*
 * Sends one HTTPS POST over a connection of its own and hands back the status and, for a 2xx, the
 * body. post() moves its inputs into a task that runs exchange(): parse the URL, read the proxy
 * settings, connect, open a tunnel if a proxy applies, shake hands with the peer check in place,
 * write the request, then read head and body. The request and its task share one ExchangeState,
 * where the exchange notes how far it got and run_exchange() leaves the result. The task can
 * outlive the request that started it, so the state is jointly owned and the inputs belong to the
 * task.
 */
#include "core/account/https_client.hpp"

#include <atomic>
#include <optional>

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "core/account/https_url.hpp"
#include "core/account/proxy_env.hpp"
#include "core/common/timeout.hpp"
#include "core/runtime/task.hpp"

namespace kelvra::account {

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

Error failure(HttpsErrorKind where, std::string_view step, std::string_view what) {
  std::string text(step);
  text += ": ";
  text += what;
  return Error(where, std::move(text));
}

// The target of a CONNECT needs its port even when that is 443, unlike HttpsUrl::authority().
// parse_https_url lets a colon into the host only for IPv6, so the colon alone decides on the
// brackets: "::1" and 443 give "[::1]:443".
std::string host_and_port(const HttpsUrl& url) {
  const bool v6 = url.host.find(':') != std::string::npos;
  return (v6 ? "[" + url.host + "]" : url.host) + ":" + std::to_string(url.port);
}

std::string base64(std::string_view bytes) {
  // Four characters for every started group of three bytes, plus one for the NUL that
  // EVP_EncodeBlock appends. Five bytes need 4 * 2 + 1 = 9; the call returns 8, and the resize
  // below drops the NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

// Asks an HTTP proxy to open a tunnel to the target.
asio::awaitable<Status> open_tunnel(tcp::socket& socket, const HttpsUrl& target, const HttpProxy& proxy) {
  const auto where = HttpsErrorKind::BeforeHead;
  http::request<http::empty_body> request{http::verb::connect, host_and_port(target), 11};
  request.set(http::field::host, host_and_port(target));
  if (proxy.credentials) request.set(http::field::proxy_authorization, "Basic " + base64(*proxy.credentials));
  error_code ec;
  co_await http::async_write(socket, request, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail(failure(where, "proxy send", ec.message()));
  boost::beast::flat_buffer buffer;
  http::response_parser<http::empty_body> parser;
  parser.skip(true);  // a successful CONNECT answer has no body
  co_await http::async_read_header(socket, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail(failure(where, "proxy answer", ec.message()));
  const unsigned status = parser.get().result_int();
  if (status < 200 || status > 299)
    co_return fail(failure(where, "proxy answer", "CONNECT refused with status " + std::to_string(status)));
  // The TLS stream reads from the socket and not from this buffer, so bytes already taken in here
  // would be missing from the handshake. A TLS server waits for the client to speak first, so none
  // are expected.
  if (buffer.size() != 0) co_return fail(failure(where, "proxy answer", "unexpected bytes after the answer"));
  co_return Status{};
}

// Makes the TLS layer check the server's name or address and name it in SNI.
Status expect_peer(SSL* ssl, const HttpsUrl& target) {
  // SNI carries only names, so for an address just the certificate check is set: the certificate
  // must list this very address.
  if (target.host_is_ip) {
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), target.host.c_str()) != 1)
      return fail(failure(HttpsErrorKind::BeforeHead, "tls", "cannot check the server address"));
    return {};
  }
  // Two separate settings: SNI lets the server pick the right certificate, while SSL_set1_host
  // makes verification compare the name. Without the second, a valid chain issued for another host
  // would pass.
  if (SSL_set_tlsext_host_name(ssl, target.host.c_str()) != 1 || SSL_set1_host(ssl, target.host.c_str()) != 1)
    return fail(failure(HttpsErrorKind::BeforeHead, "tls", "cannot check the server name"));
  return {};
}

}  // namespace

asio::awaitable<Result<tcp::socket>> connect_tcp_plain(std::string host, std::uint16_t port) {
  auto executor = co_await asio::this_coro::executor;
  tcp::resolver resolver(executor);
  error_code ec;
  // The lookup may give several endpoints; async_connect below tries them in order until one
  // accepts, and `ec` then holds the overall result.
  auto endpoints =
      co_await resolver.async_resolve(host, std::to_string(port), asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail(io_error_from(ec));
  tcp::socket socket(executor);
  co_await asio::async_connect(socket, endpoints, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail(io_error_from(ec));
  co_return std::move(socket);
}

HttpsClient::HttpsClient(std::shared_ptr<asio::ssl::context> tls, TcpConnector connect)
    : tls_(std::move(tls)), connect_(std::move(connect)) {}

namespace {

// Owned values rather than references, because the task may still use them after post() has
// returned.
struct ExchangeInput {
  std::shared_ptr<asio::ssl::context> tls;
  TcpConnector connect;
  std::string url;
  std::string body;
};

// What the exchange's task leaves for the request that waits for it.
struct ExchangeState {
  // Atomic because post() may read it while the exchange is still running.
  std::atomic<HttpsErrorKind> stage{HttpsErrorKind::BeforeHead};
  // Stays empty until the exchange has ended, and may be read only once the task is finished.
  std::optional<Result<HttpsAnswer>> outcome;
};

// `stage` tells where the exchange is; the request that waits reads it when it gives up.
asio::awaitable<Result<HttpsAnswer>> exchange(ExchangeInput in, std::atomic<HttpsErrorKind>& stage) {
  const auto head = HttpsErrorKind::BeforeHead;
  auto target = parse_https_url(in.url);
  // Parser and proxy errors are rebuilt with an HttpsErrorKind, so that the caller finds the same
  // set of kinds whatever step failed.
  if (!target) co_return fail(Error(head, target.error().text()));
  auto proxies = ProxySettings::from_environment();
  if (!proxies) co_return fail(Error(head, proxies.error().text()));
  const auto proxy = proxies->proxy_for(target->host);

  // The proxy is reached through the same connector as a direct target; only the host and port
  // differ.
  auto connecting = proxy ? in.connect(proxy->host, proxy->port) : in.connect(target->host, target->port);
  auto socket = co_await std::move(connecting);
  if (!socket) co_return fail(failure(head, proxy ? "connect proxy" : "connect", socket.error().text()));
  if (proxy) {
    auto tunnelling = open_tunnel(*socket, *target, *proxy);
    if (auto tunnel = co_await std::move(tunnelling); !tunnel) co_return fail(std::move(tunnel.error()));
  }

  asio::ssl::stream<tcp::socket> stream(std::move(*socket), *in.tls);
  stream.set_verify_mode(asio::ssl::verify_peer);
  // Must come before the handshake, which is when the certificate is verified against this name or
  // address.
  if (auto checked = expect_peer(stream.native_handle(), *target); !checked) co_return fail(std::move(checked.error()));
  error_code ec;
  co_await stream.async_handshake(asio::ssl::stream_base::client, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail(failure(head, "tls handshake", ec.message()));

  http::request<http::string_body> request{http::verb::post, target->target, 11};
  request.set(http::field::host, target->authority());
  request.set(http::field::connection, "close");
  request.body() = std::move(in.body);
  // Sets Content-Length from the body, so it has to follow the assignment of the body.
  request.prepare_payload();
  co_await http::async_write(stream, request, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail(failure(head, "send", ec.message()));

  // Reading the head can pull in the first bytes of the body as well. The same buffer and parser
  // must therefore serve the body read below, or those bytes would be lost.
  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(HttpsClient::max_body_bytes);
  co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail(failure(head, "read answer head", ec.message()));
  const unsigned status = parser.get().result_int();
  if (status < 200 || status > 299) co_return HttpsAnswer{status, {}};

  // Set before the read starts, so that a time-out during the body is reported as Body and not as
  // BeforeHead.
  stage = HttpsErrorKind::Body;
  co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail(failure(stage, "read answer body", ec.message()));
  co_return HttpsAnswer{status, std::move(parser.get().body())};
}

asio::awaitable<void> run_exchange(std::shared_ptr<ExchangeState> state, ExchangeInput in) {
  try {
    auto exchanging = exchange(std::move(in), state->stage);
    auto outcome = co_await std::move(exchanging);
    state->outcome = std::move(outcome);
  } catch (const std::exception& e) {
    // An exception also becomes an outcome, marked with the stage reached, so the waiting request
    // gets its text.
    state->outcome = fail(failure(state->stage, "request", e.what()));
  }
}

}  // namespace

asio::awaitable<Result<HttpsAnswer>> HttpsClient::post(std::string url, std::string body,
                                                       std::chrono::milliseconds time_limit) const {
  // The exchange runs in a task of its own, and the request waits for it at most the
  // limit. A step that does not give up when cancelled (a system name lookup runs to
  // its end) cannot hold the request, or whoever waits for it, past the limit: the task
  // is cancelled and left to end by itself.
  auto state = std::make_shared<ExchangeState>();
  const auto this_executor = co_await asio::this_coro::executor;
  // The context and the connector are copied, so an abandoned exchange does not depend on this
  // client object.
  ExchangeInput input{tls_, connect_, std::move(url), std::move(body)};
  runtime::TaskHandle task = runtime::spawn(this_executor, run_exchange(state, std::move(input)));
  auto waiting = with_timeout(time_limit, task.wait());
  auto ended = co_await std::move(waiting);
  // finished() is tested before `outcome` is touched, because that field is not atomic and a
  // running task could still be writing it.
  if (ended && task.finished() && state->outcome) co_return std::move(*state->outcome);
  task.abort();
  // Relaxed order is enough: only the stage value itself is used, and no other data is read on the
  // strength of it.
  const auto stage = state->stage.load(std::memory_order_relaxed);
  if (!ended)
    co_return fail(failure(stage, "time limit", "no answer within " + std::to_string(time_limit.count()) + " ms"));
  co_return fail(failure(stage, "request", "cancelled"));
}

}  // namespace kelvra::account
