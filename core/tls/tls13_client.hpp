// A minimal TLS 1.3 client on libcrypto, for handshakes that need what the TLS
// library cannot give: a ClientHello session id computed over the finished
// ClientHello.
//
// It speaks TLS 1.3 only (suites, groups and signature schemes as in
// client_config.hpp), answers one HelloRetryRequest, checks the server's chain and
// name against the shared trust store, the CertificateVerify signature and the
// server Finished, and sends its second flight (change_cipher_spec, Finished). It
// reads the transport record by record, never past the server's Finished.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/common/error.hpp"
#include "core/common/layered_stream.hpp"
#include "core/tls/server_name.hpp"
#include "core/tls/tls13_key_schedule.hpp"

namespace kelvra::tls {

// Called once with the encoded first ClientHello (handshake message, its session id
// 32 zero bytes); returns the session id to send in its place.
using SessionIdGenerator = std::function<std::array<std::uint8_t, 32>(std::span<const std::uint8_t> client_hello)>;

struct Tls13ClientOptions {
  ServerName server_name;
  std::vector<std::string> alpn;
  SessionIdGenerator session_id_generator;  // empty: a random session id
};

// The keys of an established session.
struct Tls13Session {
  CipherSuite suite;
  RecordProtection read;   // server to client
  RecordProtection write;  // client to server
  std::string alpn;        // the protocol the server selected, or empty
};

// Runs the handshake over `transport`. Failures are TlsErrorKind::Handshake (or
// TlsErrorKind::OldVersion when the server answers with TLS 1.2, which this client
// does not continue), with a detail for people; I/O errors of the transport pass
// unchanged.
boost::asio::awaitable<Result<Tls13Session>> tls13_handshake(AsyncStream& transport, const Tls13ClientOptions& options);

// Application data over an established session.
class Tls13Stream final : public LayeredStream<> {
 public:
  Tls13Stream(StreamPtr transport, Tls13Session session);

  boost::asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override;
  // Takes at most one record (16384 bytes) per call.
  boost::asio::awaitable<Result<std::size_t>> write_some(std::span<const std::uint8_t> buf) override;
  // Sends close_notify once, then ends the transport's sending direction.
  boost::asio::awaitable<Status> shutdown() override;

  const std::string& alpn() const { return session_.alpn; }

 private:
  boost::asio::awaitable<Status> handle_post_handshake();

  Tls13Session session_;
  Bytes plain_;
  std::size_t plain_pos_ = 0;
  Bytes handshake_;
  bool closed_by_peer_ = false;
  bool shut_down_ = false;
};

}  // namespace kelvra::tls
