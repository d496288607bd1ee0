// Shadow-tls version 3 client connect.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/common/error.hpp"
#include "core/common/stream.hpp"

namespace kelvra::shadowtls {

// Runs the TLS 1.3 handshake with the camouflage server named `sni` through the
// shadow-tls server on `tcp`, with the authenticated session id, and checks that the
// server proved it knows the password. Yields the data stream, or an outbound error:
// NotSupportProtocol "sni wrong!", ShadowTlsErr "hand shake failed" or "V3 strict
// limit". The TCP stream is closed on failure.
boost::asio::awaitable<Result<StreamPtr>> connect_shadowtls_v3(StreamPtr tcp, std::string password, std::string sni,
                                                               std::vector<std::string> alpn);

}  // namespace kelvra::shadowtls
