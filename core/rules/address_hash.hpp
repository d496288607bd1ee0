// Hashing of destinations, for tables keyed by `Address`: kind, IP address or name, and port.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "core/common/address.hpp"

namespace kelvra::rules {

struct AddressHash {
  std::size_t operator()(const Address& address) const noexcept {
    std::size_t seed = address.index();
    auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    if (const auto* socket = std::get_if<SocketAddress>(&address)) {
      mix(std::hash<boost::asio::ip::address>{}(socket->ip));
      mix(socket->port);
    } else {
      const auto& name = std::get<DomainName>(address);
      mix(std::hash<std::string_view>{}(name.host));
      mix(name.port);
    }
    return seed;
  }
};

}  // namespace kelvra::rules
