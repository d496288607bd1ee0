// The version 3 ClientHello session id: 28 random bytes and a 4-byte HMAC tag over
// the ClientHello with the id's tag bytes zeroed, so that the server knows the client.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/outbound/shadowtls/hmac_state.hpp"

namespace kelvra::shadowtls {

// `client_hello` is the encoded handshake message (type, 24-bit length, body). A
// message shorter than 71 bytes gives 32 zero bytes.
std::array<std::uint8_t, 32> generate_session_id(const HmacState& seed, std::span<const std::uint8_t> client_hello);

}  // namespace kelvra::shadowtls
