/*
 * Runs one TLS 1.3 handshake over a wrapper that watches the records, then drops the TLS session
 * and keeps only the TCP stream and three HMAC chains for the data stream. The order matters: the
 * server random that seeds the data chains is known only after the handshake, and the TCP stream
 * leaves the wrapper last, once the recorded state has passed the checks.
 */
#include "core/outbound/shadowtls/v3.hpp"

#include "core/common/error_kinds.hpp"
#include "core/outbound/shadowtls/session_id.hpp"
#include "core/outbound/shadowtls/v3_handshake_stream.hpp"
#include "core/outbound/shadowtls/v3_stream.hpp"
#include "core/tls/server_name.hpp"
#include "core/tls/tls13_client.hpp"
#include "core/tls/tls_error.hpp"

namespace kelvra::shadowtls {

namespace asio = boost::asio;

asio::awaitable<Result<StreamPtr>> connect_shadowtls_v3(StreamPtr tcp, std::string password, std::string sni,
                                                        std::vector<std::string> alpn) {
  HmacState gen_hmac(password);
  auto handshake = std::make_unique<V3HandshakeStream>(std::move(tcp), password);
  auto name = tls::parse_server_name(sni);
  if (!name) co_return fail(make_error(OutboundErrorKind::NotSupportProtocol, "sni wrong!"));
  // The lambda holds its own copy of an HMAC keyed with the password alone, because no server
  // random exists yet when the hello is built.
  tls::Tls13ClientOptions options{*name, std::move(alpn), [gen_hmac](std::span<const std::uint8_t> hello) {
                                    return generate_session_id(gen_hmac, hello);
                                  }};
  auto session = co_await tls::tls13_handshake(*handshake, options);
  if (!session) {
    // A server that answers with TLS 1.2 can never send the tagged application data
    // version 3 requires: the same refusal as a finished handshake without it.
    if (session.error().is(tls::TlsErrorKind::OldVersion))
      co_return fail(make_error(OutboundErrorKind::ShadowTlsErr, "V3 strict limit"));
    co_return fail(make_error(OutboundErrorKind::ShadowTlsErr, "hand shake failed"));
  }
  const auto& state = handshake->server_state();
  if (!state || !handshake->authorized())
    co_return fail(make_error(OutboundErrorKind::ShadowTlsErr, "V3 strict limit"));
  // One letter separates the directions, so the same data sent each way gets different tags.
  const std::uint8_t c = 'C', s = 'S';
  HmacState client_hmac(password, state->server_random, std::span(&c, 1));
  HmacState server_hmac(password, state->server_random, std::span(&s, 1));
  // Copied, not rebuilt: this chain has already absorbed the handshake's application-data records,
  // and left-overs verify only if it goes on from there.
  HmacState handshake_hmac = state->handshake_hmac;
  co_return std::make_unique<ShadowTlsV3Stream>(handshake->release_tcp(), std::move(client_hmac),
                                                std::move(server_hmac), std::move(handshake_hmac));
}

}  // namespace kelvra::shadowtls
