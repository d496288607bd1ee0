// The ChaCha AEADs that make_aead does not offer, as `Aead` contexts: ChaCha8-Poly1305
// (12-byte nonce) and XChaCha20-/XChaCha8-Poly1305 (24-byte nonce). The shadowsocks 2022
// edition uses them for its ChaCha methods.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "core/common/error.hpp"
#include "core/crypto/aead.hpp"

namespace kelvra::crypto {

// Fails on a key other than 32 bytes.
Result<std::unique_ptr<Aead>> make_chacha8_poly1305(std::span<const std::uint8_t> key);
// `rounds` is 20 or 8. Fails on a key other than 32 bytes.
Result<std::unique_ptr<Aead>> make_xchacha_poly1305(int rounds, std::span<const std::uint8_t> key);

}  // namespace kelvra::crypto
