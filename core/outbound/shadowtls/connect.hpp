// The shadow-tls plugin layer of a shadowsocks connection.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "core/common/stream.hpp"
#include "core/outbound/outbound_settings.hpp"

namespace kelvra::shadowtls {

// Runs the version's handshake over the TCP stream to the shadow-tls server (mode V3:
// version 3, any other mode: version 2; the caller refuses V2Strict first) and yields the
// stream that carries the shadowsocks bytes. A failure is an I/O error of the generic
// kind carrying the OutboundError ("not support protocal:sni wrong!", "shadow tls
// protocal innner err:" + the version's text).
boost::asio::awaitable<Result<StreamPtr>> connect_shadowtls(StreamPtr tcp, const outbound::ShadowTlsOptions& options);

}  // namespace kelvra::shadowtls
