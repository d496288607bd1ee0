// The ClientHello of the TLS 1.3 client.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/tls/tls13_key_schedule.hpp"

namespace kelvra::tls {

struct ClientHelloParams {
  std::array<std::uint8_t, 32> random{};
  std::array<std::uint8_t, 32> session_id{};
  std::optional<std::string> server_name;  // sent as server_name when present
  std::uint16_t key_share_group = 0;
  Bytes key_share;  // key_exchange bytes for key_share_group
  Bytes alpn_wire;  // ALPN protocol list, wire form; empty: none
  Bytes cookie;     // echoed from a HelloRetryRequest
};

// Offset of the 32-byte session id within the encoded ClientHello message.
inline constexpr std::size_t kClientHelloSessionIdOffset = 39;

// The encoded ClientHello handshake message (type, 24-bit length, body): the three
// TLS 1.3 suites (and the six TLS 1.2 ones, never accepted), the groups X25519, P-256, P-384, the signature schemes of
// the client, supported_versions TLS 1.3 and 1.2, one key share.
Bytes build_client_hello(const ClientHelloParams& params);

}  // namespace kelvra::tls
