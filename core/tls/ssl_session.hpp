// A client session of the TLS library over memory buffers: the caller moves the
// bytes between the session and the transport, so it decides exactly what is read
// (record by record during the handshake) and what is sent.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/common/error.hpp"
#include "core/common/stream.hpp"
#include "core/tls/client_config.hpp"
#include "core/tls/openssl_ptr.hpp"
#include "core/tls/server_name.hpp"

namespace kelvra::tls {

class SslClientSession {
 public:
  // A session on the shared settings of `use` for `name`, offering `alpn`.
  static Result<SslClientSession> create(TlsClientUse use, const ServerName& name, std::span<const std::string> alpn);

  // Received bytes, in order.
  void feed(std::span<const std::uint8_t> bytes);
  // The bytes the session wants sent, taken out of it.
  std::vector<std::uint8_t> take_output();
  bool has_output() const;

  // One handshake step: true when finished, false when it needs more bytes. The error
  // is TlsErrorKind::Handshake with the library's reason.
  Result<bool> handshake_step();

  // Application data: the count read, 0 when the session needs more bytes; `closed` is
  // set when the peer closed the session (close_notify).
  Result<std::size_t> read(std::span<std::uint8_t> buf, bool& closed);
  // Takes up to 16384 bytes into one record.
  Result<std::size_t> write(std::span<const std::uint8_t> buf);
  // Queues close_notify, once.
  void close();
  // From now on whatever the session would send is dropped.
  void discard_output();

  std::string alpn() const;

 private:
  explicit SslClientSession(SslPtr ssl, BIO* in, BIO* out) : ssl_(std::move(ssl)), in_(in), out_(out) {}
  SslPtr ssl_;
  BIO* in_;   // owned by ssl_
  BIO* out_;  // owned by ssl_
  bool closed_ = false;
};

// Drives the handshake over `transport`, handing the session one whole record at a
// time so nothing after the handshake is read.
boost::asio::awaitable<Status> ssl_client_handshake(AsyncStream& transport, SslClientSession& session);

}  // namespace kelvra::tls
