// The first two packets of an AnyTLS connection and the connect that sends them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/common/address.hpp"
#include "core/common/stream.hpp"
#include "core/outbound/anytls/padding.hpp"
#include "core/outbound/outbound_settings.hpp"

namespace kelvra::anytls {

// Packet 0: SHA-256 of the password, a 16-bit padding length n (the first size of
// packet 0 when below 65536, else 0) and n random bytes.
std::vector<std::uint8_t> build_auth(std::string_view password, const PaddingScheme& scheme);

// Packet 1: the settings frame (v, client, padding-md5) on stream 0, the opening of
// stream 1, the destination in SOCKS5 form and a padding frame. A destination name
// over 255 bytes is refused, and so is a client name that makes the settings text
// longer than one frame carries (65535 bytes).
Result<std::vector<std::uint8_t>> build_open(std::string_view client, const PaddingScheme& scheme,
                                             const Address& destination);

// Over the connected TCP stream to the server: the TLS handshake for the sni (chain and
// name checked; ALPN "h2", "http/1.1" unless configured), then packets 0 and 1 without
// waiting for an answer. Failures carry the connector's texts ("anytls connect tls
// stream failed:..." and "anytls connect atls stream failed:...").
boost::asio::awaitable<Result<StreamPtr>> open_anytls_session(StreamPtr tcp, const outbound::AnyTlsConfig& config,
                                                              const Address& destination);

}  // namespace kelvra::anytls
