// The number of descriptors the process may hold.
#pragma once

#include <sys/resource.h>

#include <expected>
#include <string>

namespace kelvra::platform {

// Raises the soft RLIMIT_NOFILE to the hard limit, as servers that hold one descriptor
// per client do: the usual soft limit of 1024 runs out under a few hundred proxied
// connections. Gives the soft limit now in force, or the system's error text.
std::expected<rlim_t, std::string> raise_descriptor_limit();

}  // namespace kelvra::platform
