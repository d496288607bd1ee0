// The proxy mode of the running engine's context, replaced by the interface at any
// time and read once per route decision.
#pragma once

#include <cstdint>

namespace kelvra::engine {

// Stores the byte unchecked, as one atomic store; without a context nothing happens.
void set_proxy_mode(std::uint8_t mode);

}  // namespace kelvra::engine
