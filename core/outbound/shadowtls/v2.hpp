// Shadow-tls version 2 client connect.
#pragma once

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/common/error.hpp"
#include "core/common/stream.hpp"

namespace kelvra::shadowtls {

// Runs an ordinary TLS handshake with the camouflage server named `sni` through the
// shadow-tls server on `tcp`, hashing every byte the server sends until it ends.
// Yields the data stream, or an outbound error: NotSupportProtocol "sni wrong!" or
// ShadowTlsErr "v2 hand shake failed". The TCP stream is closed on failure.
boost::asio::awaitable<Result<StreamPtr>> connect_shadowtls_v2(StreamPtr tcp, std::string password, std::string sni,
                                                               std::vector<std::string> alpn);

}  // namespace kelvra::shadowtls
