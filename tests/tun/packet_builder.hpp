// Crafted IPv4/IPv6 TCP segments and UDP datagrams for the TUN tests.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/common/address.hpp"
#include "core/inbound/tun/ip_packet.hpp"

namespace kelvra::tun::test {

SocketAddress v4(const char* ip, std::uint16_t port);
SocketAddress v6(const char* ip, std::uint16_t port);

// A TCP segment with valid checksums. `flags` uses the wire bits (FIN 1, SYN 2, RST 4, ACK 16).
std::vector<std::uint8_t> tcp_segment(const SocketAddress& source, const SocketAddress& destination, std::uint8_t flags,
                                      std::span<const std::uint8_t> payload = {});
// A UDP datagram with a valid checksum.
std::vector<std::uint8_t> udp_datagram(const SocketAddress& source, const SocketAddress& destination,
                                       std::span<const std::uint8_t> payload);

// True when the IPv4 header checksum (if any) and the transport checksum verify.
bool checksums_valid(std::span<const std::uint8_t> packet);

inline constexpr std::uint8_t kFin = 0x01, kSyn = 0x02, kRst = 0x04, kAck = 0x10;

}  // namespace kelvra::tun::test
