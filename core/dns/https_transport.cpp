// DNS over HTTPS: the wire message is POSTed over HTTP/2 to the default query
// path and the reply is the response body.
#include <array>
#include <string>
#include <vector>

#include <nghttp2/nghttp2.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "core/dns/dns_error.hpp"
#include "core/dns/message_codec.hpp"
#include "core/dns/tls_connect.hpp"

namespace kelvra::dns {

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

constexpr std::string_view kQueryPath = "/dns-query";
constexpr std::string_view kMediaType = "application/dns-message";
constexpr std::size_t kMaxBody = 65535;

// Gives texts such as "dns transport error: https: status 500", the first part coming from
// dns_error. The std::unexpected it returns converts to a failed Result whatever the value type.
std::unexpected<Error> http_failure(std::string detail) {
  return fail(dns_error(DnsErrorKind::Transport, "https: " + std::move(detail)));
}

// One request on a fresh HTTP/2 session; the nghttp2 callbacks fill this in.
struct H2Exchange {
  std::vector<std::uint8_t> request_body;
  std::size_t body_sent = 0;
  std::vector<std::uint8_t> outgoing;
  std::int32_t stream_id = -1;
  std::string status;
  std::vector<std::uint8_t> response_body;
  bool closed = false;
  bool too_large = false;
  std::uint32_t close_code = 0;

  // nghttp2 hands over its frames here and they are only collected; post_over_h2 writes them to
  // the stream afterwards, because a callback cannot co_await. Returning the full length tells the
  // library that nothing is left over.
  static ssize_t on_send(nghttp2_session*, const std::uint8_t* data, std::size_t length, int, void* self) {
    auto* ex = static_cast<H2Exchange*>(self);
    ex->outgoing.insert(ex->outgoing.end(), data, data + length);
    return static_cast<ssize_t>(length);
  }
  static int on_header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t namelen,
                       const std::uint8_t* value, std::size_t valuelen, std::uint8_t, void* self) {
    // Each :status replaces the one before, so an interim 1xx response followed by 200 leaves
    // "200".
    auto* ex = static_cast<H2Exchange*>(self);
    if (frame->hd.stream_id == ex->stream_id &&
        std::string_view(reinterpret_cast<const char*>(name), namelen) == ":status")
      ex->status.assign(reinterpret_cast<const char*>(value), valuelen);
    return 0;
  }
  static int on_data(nghttp2_session*, std::uint8_t, std::int32_t stream, const std::uint8_t* data, std::size_t len,
                     void* self) {
    auto* ex = static_cast<H2Exchange*>(self);
    if (stream != ex->stream_id) return 0;
    // Checked before the copy: with 60000 bytes held, a chunk of 6000 would make 66000 and is
    // refused. The failure code makes nghttp2_session_mem_recv return an error, and too_large
    // tells post_over_h2 the cause.
    if (ex->response_body.size() + len > kMaxBody) {
      ex->too_large = true;
      return NGHTTP2_ERR_CALLBACK_FAILURE;
    }
    ex->response_body.insert(ex->response_body.end(), data, data + len);
    return 0;
  }
  // Runs for a normal end as well as for a reset; close_code tells them apart, and closed ends the
  // loop in post_over_h2.
  static int on_close(nghttp2_session*, std::int32_t stream, std::uint32_t code, void* self) {
    auto* ex = static_cast<H2Exchange*>(self);
    if (stream == ex->stream_id) {
      ex->closed = true;
      ex->close_code = code;
    }
    return 0;
  }
  static ssize_t read_body(nghttp2_session*, std::int32_t, std::uint8_t* buf, std::size_t length, std::uint32_t* flags,
                           nghttp2_data_source*, void* self) {
    auto* ex = static_cast<H2Exchange*>(self);
    // The library may ask several times when its buffer is smaller than the body, and body_sent
    // keeps the place. The EOF flag goes out with the last bytes, or at once for an empty body;
    // without it the request would never end.
    std::size_t n = std::min(length, ex->request_body.size() - ex->body_sent);
    std::copy_n(ex->request_body.data() + ex->body_sent, n, buf);
    ex->body_sent += n;
    if (ex->body_sent == ex->request_body.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(n);
  }
};

struct SessionDeleter {
  void operator()(nghttp2_session* s) const { nghttp2_session_del(s); }
};
using SessionPtr = std::unique_ptr<nghttp2_session, SessionDeleter>;

// The casts serve the C interface, which takes non-const pointers. With the NONE flag nghttp2
// copies name and value while the request is submitted, so the views need to last only until then.
nghttp2_nv header(std::string_view name, std::string_view value) {
  return {reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
          reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
          NGHTTP2_NV_FLAG_NONE};
}

asio::awaitable<Result<std::vector<std::uint8_t>>> post_over_h2(TlsStream& stream, const std::string& authority,
                                                                std::vector<std::uint8_t> body) {
  // Declared before session and so destroyed after it: the session keeps a pointer to ex for its
  // callbacks.
  H2Exchange ex;
  ex.request_body = std::move(body);

  nghttp2_session_callbacks* callbacks = nullptr;
  nghttp2_session_callbacks_new(&callbacks);
  nghttp2_session_callbacks_set_send_callback(callbacks, &H2Exchange::on_send);
  nghttp2_session_callbacks_set_on_header_callback(callbacks, &H2Exchange::on_header);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &H2Exchange::on_data);
  nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &H2Exchange::on_close);
  nghttp2_session* raw = nullptr;
  int rv = nghttp2_session_client_new(&raw, callbacks, &ex);
  nghttp2_session_callbacks_del(callbacks);
  if (rv != 0) co_return http_failure("session set-up failed");
  SessionPtr session(raw);

  // The settings frame has to be queued first, as HTTP/2 wants it at the start of the connection;
  // an empty one keeps the defaults.
  nghttp2_submit_settings(session.get(), NGHTTP2_FLAG_NONE, nullptr, 0);
  std::string length = std::to_string(ex.request_body.size());
  std::array<nghttp2_nv, 7> headers = {header(":method", "POST"),          header(":scheme", "https"),
                                       header(":authority", authority),    header(":path", kQueryPath),
                                       header("content-type", kMediaType), header("accept", kMediaType),
                                       header("content-length", length)};
  nghttp2_data_provider provider{};
  provider.read_callback = &H2Exchange::read_body;
  // This only queues the request. The id is stored before the first send, so the callbacks can
  // compare streams from the first frame on.
  ex.stream_id = nghttp2_submit_request(session.get(), nullptr, headers.data(), headers.size(), &provider, &ex);
  if (ex.stream_id < 0) co_return http_failure("request set-up failed");

  std::vector<std::uint8_t> incoming(16384);
  while (!ex.closed) {
    // Each pass sends what the session has queued, the request at first and later acknowledgements
    // and window updates, and then waits for input. Waiting first would stall, as the server would
    // have nothing to answer.
    if (nghttp2_session_send(session.get()) != 0) co_return http_failure("protocol error");
    if (!ex.outgoing.empty()) {
      auto [wec, n] =
          co_await asio::async_write(stream, asio::buffer(ex.outgoing), asio::as_tuple(asio::use_awaitable));
      if (wec) co_return http_failure(wec.message());
      ex.outgoing.clear();
    }
    // Sending can close the stream too, and then no further data may come.
    if (ex.closed) break;
    auto [rec, n] = co_await stream.async_read_some(asio::buffer(incoming), asio::as_tuple(asio::use_awaitable));
    if (rec) co_return http_failure(rec == asio::error::eof ? "connection closed" : rec.message());
    auto used = nghttp2_session_mem_recv(session.get(), incoming.data(), n);
    // Tested before used, which is negative in this case too and would give a less exact text.
    if (ex.too_large) co_return http_failure("response too large");
    if (used < 0) co_return http_failure(nghttp2_strerror(static_cast<int>(used)));
  }
  if (ex.close_code != NGHTTP2_NO_ERROR) co_return http_failure("stream reset");
  if (ex.status != "200") co_return http_failure("status " + (ex.status.empty() ? std::string("missing") : ex.status));
  co_return std::move(ex.response_body);
}

class HttpsTransport final : public Transport {
 public:
  HttpsTransport(tcp::endpoint server, std::string tls_name, TransportSetup setup)
      : server_(server), tls_name_(std::move(tls_name)), setup_(std::move(setup)) {}

  asio::awaitable<Result<Message>> exchange(const Message& query) override {
    // Encoded before connecting, so a message that cannot be written costs no connection.
    auto wire = encode_message(query);
    if (!wire) co_return fail(wire.error());
    static const std::string kAlpnH2[] = {"h2"};
    auto stream = co_await tls_connect(setup_, server_, tls_name_, kAlpnH2);
    if (!stream) co_return fail(std::move(stream.error()));
    // Stays null with length 0 when the server chose no protocol, and the comparison below then
    // fails.
    const unsigned char* chosen = nullptr;
    unsigned chosen_len = 0;
    SSL_get0_alpn_selected((*stream)->native_handle(), &chosen, &chosen_len);
    if (std::string_view(reinterpret_cast<const char*>(chosen), chosen_len) != "h2")
      co_return http_failure("server does not speak HTTP/2");
    std::string authority = tls_name_;
    // 443 is the https default and is left out; port 8443 gives "name:8443".
    if (server_.port() != 443) authority += ":" + std::to_string(server_.port());
    auto body = co_await post_over_h2(**stream, authority, std::move(*wire));
    if (!body) co_return fail(std::move(body.error()));
    auto reply = decode_message(*body);
    if (!reply) co_return fail(reply.error());
    // Unlike in framed_exchange there is nothing more to read: the response body is one message,
    // so a mismatch is final.
    if (!is_reply_to(query, *reply)) co_return http_failure("reply does not answer the query");
    co_return std::move(*reply);
  }

 private:
  tcp::endpoint server_;
  std::string tls_name_;
  TransportSetup setup_;
};

}  // namespace

std::unique_ptr<Transport> make_https_transport(tcp::endpoint server, std::string tls_name,
                                                const TransportSetup& setup) {
  return std::make_unique<HttpsTransport>(server, std::move(tls_name), setup);
}

}  // namespace kelvra::dns
