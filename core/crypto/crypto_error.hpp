// Failures of the cipher suite.
#pragma once

#include <cstdint>
#include <string>

#include "core/common/error.hpp"

namespace kelvra::crypto {

enum class CryptoErrorKind : std::uint8_t {
  InvalidKeyLength,
  InvalidIvLength,
  Backend,  // the cryptographic library refused an operation
};

inline Error crypto_error(CryptoErrorKind kind, std::string text) { return Error(kind, std::move(text)); }

}  // namespace kelvra::crypto
