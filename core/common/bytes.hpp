// Bytes owned in memory: wire data, keys, digests.
#pragma once

#include <cstdint>
#include <vector>

namespace kelvra {

using Bytes = std::vector<std::uint8_t>;

}  // namespace kelvra
