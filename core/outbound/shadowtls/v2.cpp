/*
 * Runs the TLS handshake through a wrapper that hashes what the server sends, then turns that hash
 * into the tag for the client's first data record. The wrapper owns the TCP stream only during the
 * handshake; afterwards the stream and the TLS session both move into the data stream.
 */
#include "core/outbound/shadowtls/v2.hpp"

#include "core/common/error_kinds.hpp"
#include "core/common/layered_stream.hpp"
#include "core/outbound/shadowtls/hmac_state.hpp"
#include "core/outbound/shadowtls/record_io.hpp"
#include "core/outbound/shadowtls/v2_stream.hpp"
#include "core/tls/ssl_session.hpp"

namespace kelvra::shadowtls {

namespace asio = boost::asio;

namespace {

// Hands the server's bytes on and lets the HMAC absorb every one of them.
class HashingStream final : public LayeredStream<> {
 public:
  HashingStream(StreamPtr tcp, const std::string& password) : LayeredStream(std::move(tcp)), hmac_(password) {}
  asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override {
    auto n = co_await inner_->read_some(buf);
    // An end of stream becomes an error here, so the handshake never sees a read of zero bytes.
    if (n && *n == 0) co_return fail(unexpected_eof());
    // A read may fill only part of the buffer, so just the first n bytes are hashed.
    if (n) hmac_.update(buf.first(*n));
    co_return n;
  }
  asio::awaitable<Result<std::size_t>> write_some(std::span<const std::uint8_t> buf) override {
    // Client bytes pass through unhashed.
    return inner_->write_some(buf);
  }

  const HmacState& hmac() const { return hmac_; }
  // Leaves the wrapper without a stream, so it must not read or write afterwards.
  StreamPtr release_tcp() { return std::move(inner_); }

 private:
  HmacState hmac_;
};

}  // namespace

asio::awaitable<Result<StreamPtr>> connect_shadowtls_v2(StreamPtr tcp, std::string password, std::string sni,
                                                        std::vector<std::string> alpn) {
  auto name = tls::parse_server_name(sni);
  if (!name) co_return fail(make_error(OutboundErrorKind::NotSupportProtocol, "sni wrong!"));
  auto session = tls::SslClientSession::create(tls::TlsClientUse::ShadowTls, *name, alpn);
  if (!session) co_return fail(make_error(OutboundErrorKind::ShadowTlsErr, "v2 hand shake failed"));
  // From here the wrapper owns the stream, so a failed handshake destroys it on return.
  HashingStream hashing(std::move(tcp), password);
  if (auto s = co_await tls::ssl_client_handshake(hashing, *session); !s)
    co_return fail(make_error(OutboundErrorKind::ShadowTlsErr, "v2 hand shake failed"));
  auto value = hashing.hmac().value();
  std::array<std::uint8_t, 8> tag;
  // The tag is the first 8 of the 20 HMAC bytes.
  std::copy_n(value.begin(), 8, tag.begin());
  co_return std::make_unique<ShadowTlsV2Stream>(hashing.release_tcp(), std::move(*session), tag);
}

}  // namespace kelvra::shadowtls
