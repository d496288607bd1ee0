// The cryptographically secure random source (safe from any thread).
#pragma once

#include <cstdint>
#include <span>

namespace kelvra::crypto {

void random_bytes(std::span<std::uint8_t> out) noexcept;
std::uint32_t random_u32() noexcept;

}  // namespace kelvra::crypto
