// IPv4/IPv6 packets as they cross the virtual adapter: parsing of the headers the TUN
// path needs, in-place address rewriting of TCP segments with incremental checksum
// updates, and building of UDP reply packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/common/address.hpp"
#include "core/common/error.hpp"

namespace kelvra::tun {

inline constexpr std::uint8_t kProtocolTcp = 6;
inline constexpr std::uint8_t kProtocolUdp = 17;

enum class Transport : std::uint8_t { Tcp, Udp, Other };

struct TcpFlags {
  bool syn = false;
  bool ack = false;
  bool fin = false;
  bool rst = false;
};

// A parsed packet: positions refer to the buffer that was parsed.
struct IpPacket {
  std::uint8_t version = 0;  // 4 or 6
  std::size_t length = 0;    // the packet's own length (trailing bytes not counted)
  std::size_t transport_offset = 0;
  Transport transport = Transport::Other;  // Other also for fragments and extension headers
  SocketAddress source;                    // ports are 0 unless the transport is TCP or UDP
  SocketAddress destination;
  TcpFlags tcp_flags;              // TCP only
  std::size_t payload_offset = 0;  // UDP only: start of the datagram's payload
  std::size_t payload_length = 0;
  bool checksum_partial = false;  // TCP and UDP: see PartialChecksum
};

// A transport checksum that the system left unfinished (checksum offload): its field,
// `offset` bytes after `start`, holds the sum of the pseudo-header only, and whoever
// delivers the packet sums the bytes from `start` on into it.
struct PartialChecksum {
  std::size_t start = 0;
  std::size_t offset = 0;
};

// Parses the IP header and, for unfragmented TCP and UDP, the transport header. Rejects
// truncated or inconsistent packets, a wrong IPv4 header checksum and a wrong TCP or
// UDP checksum, so that a damaged segment never changes the translation state. With
// `partial`, the transport checksum is unfinished; it must sit where TCP or UDP keeps it
// and is not checked.
Result<IpPacket> parse_ip_packet(std::span<const std::uint8_t> bytes,
                                 std::optional<PartialChecksum> partial = std::nullopt);

// Puts new addresses and ports into a parsed TCP segment in place. The IPv4 header and
// TCP checksums are adjusted incrementally (an unfinished TCP checksum for the new
// pseudo-header). False (nothing changed) when an address is not of the packet's IP
// version.
bool rewrite_tcp_addresses(std::span<std::uint8_t> bytes, const IpPacket& packet, const SocketAddress& source,
                           const SocketAddress& destination);

// One UDP packet from `source` to `client`. An IPv4 source towards an IPv6 client is
// sent from its IPv4-mapped form; an IPv4-mapped source towards an IPv4 client from its
// IPv4 form. Errors: "source and destination type unmatch" (invalid data), and a
// payload too long for one packet (invalid input).
Result<std::vector<std::uint8_t>> build_reply_packet(const SocketAddress& source, const SocketAddress& client,
                                                     std::span<const std::uint8_t> payload);

// The Internet checksum (one's complement of the one's complement sum) of `bytes`,
// started from `initial` (a partial sum, e.g. of a pseudo-header).
std::uint16_t internet_checksum(std::span<const std::uint8_t> bytes, std::uint32_t initial = 0);

}  // namespace kelvra::tun
