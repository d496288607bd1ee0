/*
 * Picks the handshake by mode and awaits it, giving it ownership of the TCP stream; the stream it
 * yields is returned as it is.
 */
#include "core/outbound/shadowtls/connect.hpp"

#include "core/outbound/shadowtls/v2.hpp"
#include "core/outbound/shadowtls/v3.hpp"

namespace kelvra::shadowtls {

boost::asio::awaitable<Result<StreamPtr>> connect_shadowtls(StreamPtr tcp, const outbound::ShadowTlsOptions& options) {
  std::vector<std::string> alpn = options.alpn.value_or(std::vector<std::string>{});
  // Only a starting value, which both branches replace before it is tested.
  Result<StreamPtr> stream = fail(io_other(""));
  if (options.mode == outbound::ShadowTlsMode::V3) {
    stream = co_await connect_shadowtls_v3(std::move(tcp), options.password, options.sni, std::move(alpn));
  } else {
    stream = co_await connect_shadowtls_v2(std::move(tcp), options.password, options.sni, std::move(alpn));
  }
  if (!stream) co_return fail(std::move(stream.error()).wrap(IoErrorKind::Other));
  co_return std::move(*stream);
}

}  // namespace kelvra::shadowtls
