// A fast per-thread generator (xoshiro256++) seeded from the system random source, for
// values that need to be unpredictable to outsiders but not secret: padding lengths and
// UDP session ids.
#pragma once

#include <cstdint>

namespace kelvra::crypto {

std::uint64_t fast_random_u64() noexcept;

// A value drawn uniformly from [0, bound]; bound must be below 2^32.
std::uint32_t fast_random_upto(std::uint32_t bound) noexcept;

}  // namespace kelvra::crypto
