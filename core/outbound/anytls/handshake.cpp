/*
 * Builds the two opening packets and sends them over a fresh TLS session. One padding scheme runs
 * through the whole exchange: it sizes the padding of both packets, its md5 is announced in the
 * settings, and the finished stream takes it over. The connect works strictly in order, and any
 * failing step returns at once, which destroys the streams it owns.
 */
#include "core/outbound/anytls/handshake.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "core/common/error_kinds.hpp"
#include "core/outbound/anytls/frame.hpp"
#include "core/outbound/anytls/stream.hpp"
#include "core/outbound/anytls/string_map.hpp"
#include "core/tls/ssl_session.hpp"
#include "core/tls/ssl_stream.hpp"

namespace kelvra::anytls {

namespace asio = boost::asio;

std::vector<std::uint8_t> build_auth(std::string_view password, const PaddingScheme& scheme) {
  std::vector<std::uint8_t> out(32);
  EVP_Digest(password.data(), password.size(), out.data(), nullptr, EVP_sha256(), nullptr);
  auto sizes = padding_sizes(scheme, 0);
  // The cast to unsigned lets the single upper bound below also catch negative sizes: -1 becomes
  // 4294967295 and ends as no padding.
  std::uint32_t n = sizes.empty() ? 0 : static_cast<std::uint32_t>(sizes.front());
  if (n >= 65536) n = 0;  // a check mark (-1) reads as a huge number
  out.push_back(static_cast<std::uint8_t>(n >> 8));
  out.push_back(static_cast<std::uint8_t>(n));
  // 34 is the 32 digest bytes plus the 2 length bytes, so a padding of 30 gives a packet of 64
  // bytes.
  out.resize(34 + n);
  if (n != 0) RAND_bytes(out.data() + 34, static_cast<int>(n));
  return out;
}

Result<std::vector<std::uint8_t>> build_open(std::string_view client, const PaddingScheme& scheme,
                                             const Address& destination) {
  StringMap settings;
  settings.insert("v", "2");
  settings.insert("client", std::string(client));
  settings.insert("padding-md5", scheme.md5);
  std::string text = settings.to_text();
  // The frame's length field has 16 bits: a longer text (a very long client name) would
  // be cut short on the wire and the server would read the rest as frames.
  if (text.size() > kMaxFrameData)
    return fail(
        io_error(IoErrorKind::InvalidInput, "anytls settings over " + std::to_string(kMaxFrameData) + " bytes"));
  // The address is encoded before any frame is, so a destination that cannot be written fails with
  // no partial packet.
  std::vector<std::uint8_t> address;
  if (auto s = write_address(destination, address); !s) return fail(std::move(s.error()));
  std::vector<std::uint8_t> out;
  // Settings go on stream 0, apart from the stream that Syn opens next; Push must follow Syn
  // because it carries data for that stream.
  encode_frame(Command::Settings, 0, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), out);
  encode_frame(Command::Syn, 1, {}, out);
  encode_frame(Command::Push, 1, address, out);
  auto sizes = padding_sizes(scheme, 1);
  // The size counts only the zero bytes: 100 gives a frame of 107 bytes with its head. An empty
  // list or a size that is not positive still sends the frame, with the head alone.
  encode_zero_frame(Command::Padding, 1,
                    !sizes.empty() && sizes.front() > 0 ? static_cast<std::size_t>(sizes.front()) : 0, out);
  return out;
}

namespace {
// Nests the texts: the inner error is rendered first and put behind the stage's prefix, so callers
// receive one general I/O error whose text names the stage.
Error tls_stage_failure(OutboundErrorKind kind, std::string_view detail) {
  return io_other("anytls connect tls stream failed:" + make_error(kind, detail).text());
}
Error session_stage_failure(std::string_view detail) {
  return io_other("anytls connect atls stream failed:" + make_error(OutboundErrorKind::AnyTlsErr, detail).text());
}
}  // namespace

asio::awaitable<Result<StreamPtr>> open_anytls_session(StreamPtr tcp, const outbound::AnyTlsConfig& config,
                                                       const Address& destination) {
  // The name is parsed before anything is sent, so a bad sni fails without traffic on the TCP
  // stream.
  auto name = tls::parse_server_name(config.sni);
  if (!name) co_return fail(tls_stage_failure(OutboundErrorKind::NotSupportProtocol, "sni wrong!"));
  auto alpn = tls::alpn_or_default(tls::TlsClientUse::AnyTls, config.alpn);
  auto session = tls::SslClientSession::create(tls::TlsClientUse::AnyTls, *name, alpn);
  if (!session) co_return fail(tls_stage_failure(OutboundErrorKind::AnyTlsErr, "hand shake failed"));
  if (auto s = co_await tls::ssl_client_handshake(*tcp, *session); !s)
    co_return fail(tls_stage_failure(OutboundErrorKind::AnyTlsErr, "hand shake failed"));
  // The handshake only borrows the stream and the session; both move into the TLS stream once it
  // has succeeded, and from here all writes must go through that stream.
  auto tls_stream = std::make_unique<tls::SslStream>(std::move(tcp), std::move(*session));

  auto scheme = padding_factor();
  if (!scheme) co_return fail(session_stage_failure("gennerator pannding factor failed"));
  if (auto s = co_await write_all(*tls_stream, build_auth(config.password, *scheme)); !s)
    co_return fail(session_stage_failure("send auth failed,err:"));
  auto open = build_open(config.client, *scheme, destination);
  if (!open) co_return fail(session_stage_failure("send setting failed,err:"));
  if (auto s = co_await write_all(*tls_stream, *open); !s)
    co_return fail(session_stage_failure("send setting failed,err:"));
  // The scheme is moved out last, since both packets above still read it.
  co_return std::make_unique<AnyTlsStream>(std::move(tls_stream), std::move(scheme));
}

}  // namespace kelvra::anytls
