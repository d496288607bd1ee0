// One local inbound of an engine start: which server, where it listens, what it carries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/inbound/socks/socks_server.hpp"

namespace kelvra::inbound {

struct Inbound {
  std::string protocol;                 // "dns", "tun", "socks", "http" or "redir"
  std::optional<std::string> listen;    // the local address
  std::optional<std::string> settings;  // for "tun": the driver library's path
  std::optional<std::uint16_t> port;
  std::uint8_t network = 1;  // 1 TCP, 2 UDP, 3 both
  friend bool operator==(const Inbound&, const Inbound&) = default;
};

// What an inbound serves, from its network number: 2 UDP only, 3 both, anything else
// TCP only.
constexpr socks::InboundMode inbound_mode(std::uint8_t network) {
  if (network == 2) return socks::InboundMode::Udp;
  if (network == 3) return socks::InboundMode::TcpAndUdp;
  return socks::InboundMode::Tcp;
}

}  // namespace kelvra::inbound
