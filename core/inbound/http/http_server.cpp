#include "core/inbound/http/http_server.hpp"

#include <array>
#include <optional>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "core/inbound/http/http_headers.hpp"
#include "core/inbound/http/http_target.hpp"
#include "core/net/socket_deadline.hpp"
#include "core/net/tcp_listener.hpp"
#include "core/net/tcp_stream.hpp"
#include "core/proxy/connection_log.hpp"
#include "core/proxy/loop_guard.hpp"
#include "core/proxy/relay.hpp"
#include "core/runtime/runtime.hpp"
#include "core/runtime/task.hpp"

namespace kelvra::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using asio::redirect_error;
using asio::use_awaitable;

namespace {

constexpr std::size_t kBodyChunk = 16384;
constexpr std::uint32_t kHeaderLimit = 64 * 1024;

std::string http_date() {
  char buf[64];
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

// The last touches to a response head for the client: our answer on keep-alive and a
// Date when the origin sent none.
void close_response_head(unsigned version, bhttp::response<bhttp::buffer_body>& response, bool keep_alive) {
  set_connection_header(version, response, keep_alive);
  if (response.find(bhttp::field::date) == response.end()) response.set("Date", http_date());
}

// A response made of a status alone: no fields but Date, an empty body.
std::string bare_response(unsigned version, unsigned status, bool with_length) {
  std::string out = version >= 11 ? "HTTP/1.1 " : "HTTP/1.0 ";
  out += std::to_string(status) + " " + std::string(bhttp::obsolete_reason(bhttp::int_to_status(status)));
  out += "\r\n";
  if (with_length) out += "Content-Length: 0\r\n";
  out += "Date: " + http_date() + "\r\n\r\n";
  return out;
}

asio::awaitable<Status> write_bare_response(asio::ip::tcp::socket& socket, unsigned version, unsigned status,
                                            bool with_length) {
  const std::string text = bare_response(version, status, with_length);
  boost::system::error_code ec;
  co_await asio::async_write(socket, asio::buffer(text), redirect_error(use_awaitable, ec));
  if (ec) co_return fail(io_error_from(ec));
  co_return Status{};
}

// Moves the body of the message under `parser` from `source` to `sink`, whose header the
// serializer has already written. Returns false when either side failed.
template <bool IsRequest, class Source, class Sink>
asio::awaitable<bool> relay_body(Source& source, beast::flat_buffer& buffer,
                                 bhttp::parser<IsRequest, bhttp::buffer_body>& parser, Sink& sink,
                                 bhttp::serializer<IsRequest, bhttp::buffer_body>& serializer) {
  std::array<char, kBodyChunk> chunk;
  boost::system::error_code ec;
  do {
    if (!parser.is_done()) {
      parser.get().body().data = chunk.data();
      parser.get().body().size = chunk.size();
      co_await bhttp::async_read(source, buffer, parser, redirect_error(use_awaitable, ec));
      if (ec == bhttp::error::need_buffer) ec = {};
      if (ec) co_return false;
      parser.get().body().size = chunk.size() - parser.get().body().size;
      parser.get().body().data = chunk.data();
      parser.get().body().more = !parser.is_done();
    } else {
      parser.get().body().data = nullptr;
      parser.get().body().size = 0;
      parser.get().body().more = false;
    }
    co_await bhttp::async_write(sink, serializer, redirect_error(use_awaitable, ec));
    if (ec == bhttp::error::need_buffer) ec = {};
    if (ec) co_return false;
  } while (!parser.is_done() || !serializer.is_done());
  co_return true;
}

// Sets the framing of a message whose hop-by-hop fields were stripped: the length it
// arrived with, or chunked when it arrived chunked and the receiver speaks HTTP/1.1.
// Returns false when the body can only be delimited by closing the connection.
template <class Message>
bool frame(Message& message, bool chunked, boost::optional<std::uint64_t> length, unsigned version) {
  if (length) {
    message.content_length(*length);
    return true;
  }
  if (chunked && version >= 11) {
    message.chunked(true);
    return true;
  }
  return !chunked;
}

struct ClientConnection {
  net::TcpStream stream;
  beast::flat_buffer buffer;
};

enum class Next { KeepServing, Close };

asio::awaitable<Next> tunnel(ClientConnection& client, HttpService& service, const Address& target, unsigned version) {
  auto stream = co_await proxy::connect_unless_own_listener(*service.connector, target);
  if (!stream) {
    (void)co_await write_bare_response(client.stream.socket(), version, 500, true);
    co_return Next::KeepServing;
  }
  if (!co_await write_bare_response(client.stream.socket(), version, 200, false)) co_return Next::Close;
  // Bytes the client sent right after its request go first.
  if (client.buffer.size() != 0) {
    auto data = client.buffer.data();
    auto sent =
        co_await write_all(*stream->stream, std::span(static_cast<const std::uint8_t*>(data.data()), data.size()));
    if (!sent) co_return Next::Close;
    client.buffer.consume(client.buffer.size());
  }
  boost::system::error_code ec;
  proxy::ConnectionLog log("http", client.stream.socket().remote_endpoint(ec));
  log.placed(stream->placement.get());
  auto relaying = proxy::relay_tcp(client.stream, std::move(*stream), log.totals());
  Status relayed = co_await std::move(relaying);
  log.ended(relayed);
  co_return Next::Close;
}

// HTTP/2 names arrive in lower case; an HTTP/1 client gets them in title case.
std::string title_case(std::string_view name) {
  std::string out(name);
  bool start = true;
  for (auto& c : out) {
    if (start) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    start = c == '-';
  }
  return out;
}

// Fields that have no place in an HTTP/2 request: the connection-specific ones, and Host,
// which travels as the authority.
bool h1_only_field(std::string_view name) {
  static constexpr std::string_view fields[] = {
      "host", "connection", "keep-alive", "proxy-connection", "transfer-encoding", "upgrade", "te"};
  for (auto field : fields)
    if (beast::iequals(name, field)) return true;
  return false;
}

// One request over a pooled HTTP/2 connection, answered to the client in its own
// HTTP/1.x. The connection goes back to the pool as soon as the request is on its way.
asio::awaitable<Next> forward_over_h2(ClientConnection& client, HttpService& service,
                                      bhttp::request_parser<bhttp::buffer_body>& request_parser, const RequestUri& uri,
                                      const PoolKey& key, std::shared_ptr<H2Client> h2, bool client_keep) {
  auto& request = request_parser.get();
  const unsigned version = request.version();
  H2RequestHead head;
  head.method = std::string(request.method_string());
  head.scheme = "https";
  head.authority = authority_without_userinfo(*uri.authority);
  head.path = uri.origin_form();
  for (const auto& field : request)
    if (!h1_only_field(field.name_string()))
      head.fields.emplace_back(std::string(field.name_string()), std::string(field.value()));
  head.has_body = !request_parser.is_done();

  auto exchange = co_await h2->submit(std::move(head));
  if (!exchange) co_return Next::Close;
  const auto this_executor = co_await asio::this_coro::executor;
  service.client->put_back(key, std::move(h2), this_executor);

  boost::system::error_code ec;
  std::array<std::uint8_t, kBodyChunk> chunk;
  while (!request_parser.is_done()) {
    request.body().data = chunk.data();
    request.body().size = chunk.size();
    co_await bhttp::async_read(client.stream.socket(), client.buffer, request_parser,
                               redirect_error(use_awaitable, ec));
    if (ec == bhttp::error::need_buffer) ec = {};
    if (ec) co_return Next::Close;
    const std::size_t n = chunk.size() - request.body().size;
    if (!co_await (*exchange)->write_body(std::span(chunk.data(), n), request_parser.is_done())) co_return Next::Close;
  }

  auto response_head = co_await (*exchange)->read_head();
  if (!response_head) co_return Next::Close;
  bhttp::response<bhttp::buffer_body> response;
  response.version(version);
  response.result(response_head->status);
  for (const auto& [name, value] : response_head->fields) response.insert(title_case(name), value);
  bool granted = client_keep;
  strip_hop_by_hop_headers(response);
  const unsigned status = response_head->status;
  const bool bodyless = request.method() == bhttp::verb::head || status == 204 || status == 304;
  if (!bodyless && response.find(bhttp::field::content_length) == response.end()) {
    if (version >= 11) response.chunked(true);
    else granted = false;  // the end of the body is the end of the connection
  }
  close_response_head(version, response, granted);

  bhttp::response_serializer<bhttp::buffer_body> response_writer(response);
  co_await bhttp::async_write_header(client.stream.socket(), response_writer, redirect_error(use_awaitable, ec));
  if (ec) co_return Next::Close;
  for (;;) {
    auto n = co_await (*exchange)->read_body(chunk);
    if (!n) co_return Next::Close;
    response.body().data = *n > 0 ? chunk.data() : nullptr;
    response.body().size = *n;
    response.body().more = *n > 0;
    co_await bhttp::async_write(client.stream.socket(), response_writer, redirect_error(use_awaitable, ec));
    if (ec == bhttp::error::need_buffer) ec = {};
    if (ec) co_return Next::Close;
    if (*n == 0) break;
  }
  co_return granted ? Next::KeepServing : Next::Close;
}

using ResponseParser = bhttp::response_parser<bhttp::buffer_body>;

// Reads the origin's response heads up to the final one, into a fresh `parser` each.
// Interim responses (1xx but 101) go on to an HTTP/1.1 client as they came, less their
// hop-by-hop fields; an HTTP/1.0 client never sees them. False when either side failed.
asio::awaitable<bool> read_final_head(UpstreamConnection& upstream, std::optional<ResponseParser>& parser,
                                      bool head_request, asio::ip::tcp::socket& client, unsigned client_version) {
  boost::system::error_code ec;
  for (;;) {
    parser.emplace();
    parser->body_limit(boost::none);
    parser->header_limit(kHeaderLimit);
    if (head_request) parser->skip(true);
    co_await bhttp::async_read_header(upstream.io, upstream.buffer, *parser, redirect_error(use_awaitable, ec));
    if (ec) co_return false;
    const unsigned status = parser->get().result_int();
    if (status / 100 != 1 || status == 101) co_return true;
    if (client_version < 11) continue;
    bhttp::response<bhttp::empty_body> interim(parser->get().base());
    strip_hop_by_hop_headers(interim);
    interim.version(11);
    co_await bhttp::async_write(client, interim, redirect_error(use_awaitable, ec));
    if (ec) co_return false;
  }
}

// Sends the rest of the request body while the response heads are read: an origin may
// answer "100 Continue" first, and a client that waits for it sends its body only then.
asio::awaitable<bool> exchange_heads(ClientConnection& client, UpstreamConnection& upstream,
                                     bhttp::request_parser<bhttp::buffer_body>& request_parser,
                                     bhttp::request_serializer<bhttp::buffer_body>& request_writer,
                                     std::optional<ResponseParser>& response_parser) {
  auto& request = request_parser.get();
  const bool head_request = request.method() == bhttp::verb::head;
  const unsigned version = request.version();
  if (request_writer.is_done()) {
    co_return co_await read_final_head(upstream, response_parser, head_request, client.stream.socket(), version);
  }
  using namespace asio::experimental::awaitable_operators;
  auto body = relay_body(client.stream.socket(), client.buffer, request_parser, upstream.io, request_writer);
  auto heads = read_final_head(upstream, response_parser, head_request, client.stream.socket(), version);
  auto both = std::move(body) && std::move(heads);
  const auto [body_sent, head_read] = co_await std::move(both);
  co_return body_sent&& head_read;
}

asio::awaitable<Next> forward(ClientConnection& client, HttpService& service,
                              bhttp::request_parser<bhttp::buffer_body>& request_parser, const RequestUri& uri,
                              const Address& target) {
  auto& request = request_parser.get();
  const unsigned version = request.version();
  const bool client_keep = wants_keep_alive(version, request, true);
  const bool request_chunked = request.chunked();
  const auto request_length = request_parser.content_length();
  strip_hop_by_hop_headers(request);
  set_connection_header(version, request, client_keep);
  frame(request, request_chunked, request_length, 11);

  const std::string scheme = uri.scheme.value_or("http");
  const PoolKey key{scheme, to_string(target)};
  auto pooled = co_await service.client->take_usable(key);
  if (!pooled) {
    auto opened = co_await open_upstream_connection(*service.connector, scheme, authority_host(*uri.authority), target,
                                                    service.client->h2_timing);
    if (!opened) {
      if (!co_await write_bare_response(client.stream.socket(), version, 500, true)) co_return Next::Close;
      // The request body was never read: the connection cannot carry another request.
      co_return (request_parser.is_done() && client_keep) ? Next::KeepServing : Next::Close;
    }
    pooled = std::move(*opened);
  }
  if (auto* h2 = std::get_if<std::shared_ptr<H2Client>>(&*pooled))
    co_return co_await forward_over_h2(client, service, request_parser, uri, key, std::move(*h2), client_keep);
  auto connection = std::move(std::get<std::unique_ptr<UpstreamConnection>>(*pooled));

  // Origin servers get the origin form of the target, and the Host of the target.
  request.target(uri.origin_form());
  request.set(bhttp::field::host, authority_without_userinfo(*uri.authority));
  bhttp::request_serializer<bhttp::buffer_body> request_writer(request);
  boost::system::error_code ec;
  co_await bhttp::async_write_header(connection->io, request_writer, redirect_error(use_awaitable, ec));
  if (ec) co_return Next::Close;
  if (request_parser.is_done()) {
    // No body: the serializer ends the message (a chunked one with its last chunk).
    request.body().data = nullptr;
    request.body().size = 0;
    request.body().more = false;
    co_await bhttp::async_write(connection->io, request_writer, redirect_error(use_awaitable, ec));
    if (ec == bhttp::error::need_buffer) ec = {};
    if (ec) co_return Next::Close;
  }
  std::optional<ResponseParser> response_parser;
  if (!co_await exchange_heads(client, *connection, request_parser, request_writer, response_parser))
    co_return Next::Close;

  auto& response = response_parser->get();
  const bool upstream_reusable =
      keep_alive_verdict(field_values(response, "Connection"))
          .value_or(response.version() >= 11 ? KeepAlive::KeepAlive : KeepAlive::Close) == KeepAlive::KeepAlive;
  bool granted = client_keep && wants_keep_alive(response.version(), response, false);
  const bool response_chunked = response.chunked();
  const auto response_length = response_parser->content_length();
  strip_hop_by_hop_headers(response);
  response.version(version);
  if (!frame(response, response_chunked, response_length, version)) granted = false;
  if (request.method() == bhttp::verb::head && response_length) response.content_length(*response_length);
  close_response_head(version, response, granted);

  bhttp::response_serializer<bhttp::buffer_body> response_writer(response);
  co_await bhttp::async_write_header(client.stream.socket(), response_writer, redirect_error(use_awaitable, ec));
  if (ec) co_return Next::Close;
  if (!co_await relay_body(connection->io, connection->buffer, *response_parser, client.stream.socket(),
                           response_writer))
    co_return Next::Close;

  // The exchange ended on both sides: the request went out whole, the response was read
  // to its end and nothing of a next one came with it.
  if (upstream_reusable && response.result_int() / 100 != 1 && response_parser->is_done() && request_writer.is_done() &&
      connection->buffer.size() == 0) {
    const auto this_executor = co_await asio::this_coro::executor;
    service.client->put_back(key, std::move(connection), this_executor);
  }
  co_return granted ? Next::KeepServing : Next::Close;
}

}  // namespace

std::shared_ptr<HttpService> new_http_service(std::shared_ptr<proxy::TargetConnector> connector) {
  return std::make_shared<HttpService>(HttpService{std::move(connector), std::make_shared<HttpClient>()});
}

asio::awaitable<Status> serve_http_connection(net::TcpStream client_stream, std::shared_ptr<HttpService> service) {
  ClientConnection client{std::move(client_stream), {}};
  net::SocketDeadline deadline(client.stream.socket(), net::SocketDeadline::OnExpiry::ShutDown);
  for (bool first = true;; first = false) {
    bhttp::request_parser<bhttp::buffer_body> parser;
    parser.body_limit(boost::none);
    parser.header_limit(kHeaderLimit);
    boost::system::error_code ec;
    // A kept-alive connection may stay idle; the head of a request that has begun must
    // arrive in time.
    if (!first && client.buffer.size() == 0) {
      co_await client.stream.socket().async_wait(asio::ip::tcp::socket::wait_read, redirect_error(use_awaitable, ec));
      if (ec) co_return fail(io_error_from(ec));
    }
    deadline.arm(net::kHandshakeLimit);
    co_await bhttp::async_read_header(client.stream.socket(), client.buffer, parser, redirect_error(use_awaitable, ec));
    deadline.disarm();
    if (ec == bhttp::error::end_of_stream) co_return Status{};
    if (ec) {
      if (ec.category() == bhttp::make_error_code(bhttp::error::bad_target).category())
        (void)co_await write_bare_response(client.stream.socket(), 11, 400, true);
      co_return fail(io_error_from(ec));
    }
    auto& request = parser.get();
    const unsigned version = request.version();

    auto uri = RequestUri::parse(request.target());
    std::optional<Address> target;
    if (uri) {
      target = target_address_of_request(*uri);
      if (!target && !uri->authority) {
        auto host = request.find(bhttp::field::host);
        target = rebuild_absolute_uri(*uri, host == request.end() ? std::nullopt : std::optional(host->value()));
      }
    }
    if (!target) {
      if (!co_await write_bare_response(client.stream.socket(), version, 400, true)) co_return Status{};
      if (!parser.is_done() || !wants_keep_alive(version, request, true)) co_return Status{};
      continue;
    }

    Next next = Next::Close;
    if (request.method() == bhttp::verb::connect) next = co_await tunnel(client, *service, *target, version);
    else next = co_await forward(client, *service, parser, *uri, *target);
    if (next == Next::Close) co_return Status{};
  }
}

asio::awaitable<Status> http_accept_loop(net::TcpListener listener, std::shared_ptr<HttpService> service) {
  net::ConnectionHandler serve = [service = std::move(service)](asio::ip::tcp::socket socket, asio::ip::tcp::endpoint) {
    return serve_http_connection(net::TcpStream(std::move(socket)), service);
  };
  return net::serve_connections(std::move(listener), std::move(serve));
}

}  // namespace kelvra::http
