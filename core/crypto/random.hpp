// The cryptographically secure random source (safe from any thread).
#pragma once

#include <cstdint>
#include <span>

namespace kelvra::crypto {

// For keys and anything else that must stay secret.
void random_bytes(std::span<std::uint8_t> out) noexcept;
std::uint32_t random_u32() noexcept;

// For values sent in the clear that must be unpredictable and unique, such as salts
// and IVs: the system generator's output, read ahead per thread in batches so that a
// connection costs no system call. Never use it for secrets (the unread batch sits in
// ordinary memory). A forked child never hands out its parent's batch.
void public_random_bytes(std::span<std::uint8_t> out) noexcept;

}  // namespace kelvra::crypto
