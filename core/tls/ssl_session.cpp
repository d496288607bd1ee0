/*
 * Runs the OpenSSL client state machine against two memory buffers, so no call here touches a
 * socket. Received bytes go in through feed, a handshake step, read or write then works on them,
 * and whatever this produces waits until take_output. ssl_client_handshake shows the cycle: step,
 * send the output, read one record, feed it.
 */
#include "core/tls/ssl_session.hpp"

#include "core/tls/tls_error.hpp"

namespace kelvra::tls {

namespace asio = boost::asio;

Result<SslClientSession> SslClientSession::create(TlsClientUse use, const ServerName& name,
                                                  std::span<const std::string> alpn) {
  auto ctx = shared_client_context(use);
  if (!ctx) return fail(ctx.error());
  SslPtr ssl(SSL_new(*ctx));
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  // Until SSL_set_bio the buffers have no owner, so this path frees them by hand; BIO_free accepts
  // null.
  if (!ssl || !in || !out) {
    BIO_free(in);
    BIO_free(out);
    return fail(tls_error(TlsErrorKind::Config, "out of memory"));
  }
  BIO_set_mem_eof_return(in, -1);  // an empty input means "wait", not "end"
  SSL_set_bio(ssl.get(), in, out);
  SSL_set_connect_state(ssl.get());
  if (auto s = configure_client_ssl(ssl.get(), name, alpn); !s) return fail(std::move(s.error()));
  return SslClientSession(std::move(ssl), in, out);
}

void SslClientSession::feed(std::span<const std::uint8_t> bytes) {
  if (!bytes.empty()) BIO_write(in_, bytes.data(), static_cast<int>(bytes.size()));
}

bool SslClientSession::has_output() const { return BIO_ctrl_pending(out_) > 0; }

std::vector<std::uint8_t> SslClientSession::take_output() {
  std::vector<std::uint8_t> out(BIO_ctrl_pending(out_));
  if (!out.empty())
    out.resize(static_cast<std::size_t>(std::max(0, BIO_read(out_, out.data(), static_cast<int>(out.size())))));
  return out;
}

// The memory output takes every write, so wanting input is the one normal reason to stop. A failed
// certificate check replaces the general library text, as it names the actual cause.
Result<bool> SslClientSession::handshake_step() {
  int r = SSL_do_handshake(ssl_.get());
  if (r == 1) return true;
  int err = SSL_get_error(ssl_.get(), r);
  if (err == SSL_ERROR_WANT_READ) return false;
  std::string detail = openssl_error_text();
  long verify = SSL_get_verify_result(ssl_.get());
  if (verify != X509_V_OK) detail = std::string("certificate: ") + X509_verify_cert_error_string(verify);
  return fail(tls_error(TlsErrorKind::Handshake, detail));
}

Result<std::size_t> SslClientSession::read(std::span<std::uint8_t> buf, bool& closed) {
  closed = false;
  // SSL_read takes an int length, hence the cap at 1 << 30.
  int r = SSL_read(ssl_.get(), buf.data(), static_cast<int>(std::min<std::size_t>(buf.size(), 1 << 30)));
  if (r > 0) return static_cast<std::size_t>(r);
  int err = SSL_get_error(ssl_.get(), r);
  if (err == SSL_ERROR_WANT_READ) return 0;
  if (err == SSL_ERROR_ZERO_RETURN) {
    closed = true;
    return 0;
  }
  if (err == SSL_ERROR_SSL) return fail(tls_error(TlsErrorKind::Protocol, openssl_error_text()));
  ERR_clear_error();
  return fail(tls_error(TlsErrorKind::Protocol, "session failed"));
}

Result<std::size_t> SslClientSession::write(std::span<const std::uint8_t> buf) {
  int r = SSL_write(ssl_.get(), buf.data(), static_cast<int>(std::min<std::size_t>(buf.size(), 16384)));
  if (r > 0) return static_cast<std::size_t>(r);
  return fail(tls_error(TlsErrorKind::Protocol, openssl_error_text()));
}

void SslClientSession::close() {
  if (closed_) return;
  // Set before the call, so a failed attempt isn't repeated either. The error queue is cleared
  // because the result of SSL_shutdown is ignored.
  closed_ = true;
  SSL_shutdown(ssl_.get());
  ERR_clear_error();
}

void SslClientSession::discard_output() {
  BIO* null = BIO_new(BIO_s_null());
  if (null == nullptr) return;
  SSL_set0_wbio(ssl_.get(), null);  // frees the memory output
  // The old buffer is gone by now, so out_ must stop pointing at it.
  out_ = null;
}

std::string SslClientSession::alpn() const {
  // Without an agreed protocol the length stays 0 and the result is empty.
  const unsigned char* data = nullptr;
  unsigned len = 0;
  SSL_get0_alpn_selected(ssl_.get(), &data, &len);
  return std::string(reinterpret_cast<const char*>(data), len);
}

asio::awaitable<Status> ssl_client_handshake(AsyncStream& transport, SslClientSession& session) {
  std::vector<std::uint8_t> record;
  for (;;) {
    auto done = session.handshake_step();
    // Output is sent before the result is looked at: a finished step may leave the client's last
    // flight here, and a failed one an alert for the peer.
    if (session.has_output()) {
      auto out = session.take_output();
      if (auto s = co_await write_all(transport, out); !s) co_return s;
    }
    if (!done) co_return fail(std::move(done.error()));
    if (*done) co_return Status{};
    record.resize(5);
    if (auto s = co_await read_exact(transport, record); !s) co_return s;
    // The length is big-endian in the last two header bytes: 16 03 03 00 7a gives 122, so the
    // record grows to 127 bytes and the body is read in behind the header.
    std::size_t length = (std::size_t{record[3]} << 8) | record[4];
    record.resize(5 + length);
    if (auto s = co_await read_exact(transport, std::span(record).subspan(5)); !s) co_return s;
    session.feed(record);
  }
}

}  // namespace kelvra::tls
