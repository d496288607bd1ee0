/*
 * Parses raw IPv4 and IPv6 packets, replaces the addresses and ports of TCP segments in place, and
 * builds complete UDP replies. All three share one checksum core: add_words sums bytes,
 * pseudo_header_sum adds what TCP and UDP cover beyond their own bytes, and fold reduces the
 * result to 16 bits. A rewrite needs a parsed packet first, because it relies on the offsets and
 * the partial checksum flag in IpPacket without checking them again. Replies start from addresses
 * and a payload alone. No state is kept between calls.
 */
#include "core/inbound/tun/ip_packet.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>

namespace kelvra::tun {

namespace ip = boost::asio::ip;

namespace {

constexpr std::size_t kIpv4HeaderLength = 20;
constexpr std::size_t kIpv6HeaderLength = 40;
constexpr std::size_t kUdpHeaderLength = 8;
constexpr std::size_t kTcpHeaderLength = 20;
constexpr std::size_t kMaxIpLength = 65535;
constexpr std::uint8_t kReplyHopLimit = 20;
// Both checksum positions count from the transport header, so code that indexes the whole packet
// has to add transport_offset.
constexpr std::size_t kTcpChecksumAt = 16;
constexpr std::size_t kUdpChecksumAt = 6;

// Reads big-endian whatever the host's order: the bytes 0x12, 0x34 give 0x1234. There is no bounds
// check, so callers must know that at + 1 lies inside the span.
std::uint16_t load16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}
void store16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}

// One's complement sum of `bytes` as big-endian 16-bit words, added to `acc`. The sum
// runs over native 64-bit loads and is brought into network order once at the end
// (the one's complement sum does not depend on the byte order but for a final swap).
std::uint32_t add_words(std::span<const std::uint8_t> bytes, std::uint32_t acc) {
  // Only the last piece of a longer sum may have an odd length: its tail is padded with zeros, and
  // a further call would start half a word off. The callers here therefore add the addresses, 4 or
  // 16 bytes each, before the data. `acc` must stay well below 2^32, as a carry out of its 32 bits
  // would be lost.
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  std::uint64_t sum = 0;
  while (left >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    sum += word;
    if (sum < word) ++sum;  // end-around carry
    p += 8;
    left -= 8;
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, p, left);  // the missing bytes count as zeros
  sum += tail;
  if (sum < tail) ++sum;
  // Each width is folded twice because the first fold can carry again: 0xffffffff + 0xffffffff
  // gives 0x1fffffffe, which the second fold turns into 0xffffffff.
  sum = (sum & 0xffffffff) + (sum >> 32);
  sum = (sum & 0xffffffff) + (sum >> 32);
  sum = (sum & 0xffff) + (sum >> 16);
  sum = (sum & 0xffff) + (sum >> 16);
  auto native = static_cast<std::uint16_t>(sum);
  if constexpr (std::endian::native == std::endian::little)
    native = static_cast<std::uint16_t>((native >> 8) | (native << 8));
  acc += native;
  return (acc & 0xffff) + (acc >> 16);
}

// One pass is not enough for every input: 0x1ffff becomes 0x10000 and only then 1.
std::uint16_t fold(std::uint32_t acc) {
  while (acc >> 16) acc = (acc & 0xffff) + (acc >> 16);
  return static_cast<std::uint16_t>(acc);
}

std::uint32_t add_address(const ip::address& a, std::uint32_t acc) {
  if (a.is_v4()) {
    const auto bytes = a.to_v4().to_bytes();
    return add_words(bytes, acc);
  }
  const auto bytes = a.to_v6().to_bytes();
  return add_words(bytes, acc);
}

// `length` is the transport length with its header but without the IP header. The result stays
// unfolded, as it serves as the `initial` value of internet_checksum.
std::uint32_t pseudo_header_sum(const ip::address& source, const ip::address& destination, std::uint8_t protocol,
                                std::size_t length) {
  std::uint32_t acc = add_address(source, 0);
  acc = add_address(destination, acc);
  acc += protocol;
  acc += static_cast<std::uint32_t>(length & 0xffff) + static_cast<std::uint32_t>(length >> 16);
  return acc;
}

// The address type sets how much is copied, 4 or 16 bytes. The caller must have checked that the
// fixed IP header is complete.
ip::address read_address(std::span<const std::uint8_t> b, std::size_t at, std::uint8_t version) {
  if (version == 4) {
    ip::address_v4::bytes_type raw;
    std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(at), raw.size(), raw.begin());
    return ip::address_v4(raw);
  }
  ip::address_v6::bytes_type raw;
  std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(at), raw.size(), raw.begin());
  return ip::address_v6(raw);
}

Error malformed(const std::string& detail) { return io_other("malformed ip packet: " + detail); }

// The one's complement sum `sum` with the 16-bit words `old_bytes` replaced by
// `new_bytes`: sum + ~m + m'.
std::uint16_t replace_words(std::uint16_t sum, std::span<const std::uint8_t> old_bytes,
                            std::span<const std::uint8_t> new_bytes) {
  // Adding the complement of an old word takes it out of the sum. Both spans need an even length
  // and must start on a word boundary of the checksummed data; the loop would skip an odd last
  // byte.
  std::uint32_t acc = sum;
  for (std::size_t i = 0; i + 1 < old_bytes.size(); i += 2) acc += static_cast<std::uint16_t>(~load16(old_bytes, i));
  return fold(add_words(new_bytes, acc));
}

// RFC 1624: HC' = ~(~HC + ~m + m') over the 16-bit words that changed.
void adjust_checksum(std::span<std::uint8_t> b, std::size_t at, std::span<const std::uint8_t> old_bytes,
                     std::span<const std::uint8_t> new_bytes) {
  // Example: with checksum 0x1234 and a word going from 1 to 2, the sum is 0xedcb + 0xfffe +
  // 0x0002 = 0x1edcb, folded 0xedcc, and the new checksum is 0x1233.
  const auto sum = static_cast<std::uint16_t>(~load16(b, at));
  store16(b, at, static_cast<std::uint16_t>(~replace_words(sum, old_bytes, new_bytes)));
}

// An unfinished checksum field holds the pseudo-header sum itself, not its complement.
void adjust_partial_checksum(std::span<std::uint8_t> b, std::size_t at, std::span<const std::uint8_t> old_bytes,
                             std::span<const std::uint8_t> new_bytes) {
  store16(b, at, replace_words(load16(b, at), old_bytes, new_bytes));
}

// An unfinished transport checksum must start at the transport header and sit in its
// checksum field; anything else is not a packet the system made.
bool partial_checksum_fits(const std::optional<PartialChecksum>& partial, std::size_t transport_offset,
                           std::size_t checksum_at) {
  return partial->start == transport_offset && partial->offset == checksum_at;
}

std::vector<std::uint8_t> address_bytes(const ip::address& a) {
  if (a.is_v4()) {
    const auto raw = a.to_v4().to_bytes();
    return {raw.begin(), raw.end()};
  }
  const auto raw = a.to_v6().to_bytes();
  return {raw.begin(), raw.end()};
}

}  // namespace

// Data that holds its own correct checksum sums to 0xffff, so the result is 0; the parser tests
// for that. To compute a new checksum, the field itself must still be zero.
std::uint16_t internet_checksum(std::span<const std::uint8_t> bytes, std::uint32_t initial) {
  return static_cast<std::uint16_t>(~fold(add_words(bytes, initial)));
}

Result<IpPacket> parse_ip_packet(std::span<const std::uint8_t> b, std::optional<PartialChecksum> partial) {
  // The version is read from the first byte, so an empty buffer has to be refused before that.
  if (b.empty()) return fail(malformed("empty"));
  IpPacket p;
  p.version = b[0] >> 4;
  std::uint8_t protocol = 0;
  bool fragment = false;
  if (p.version == 4) {
    if (b.size() < kIpv4HeaderLength) return fail(malformed("truncated header"));
    // The low half of the first byte counts 32-bit words: 0x45 gives 5 * 4 = 20 bytes, and options
    // make it larger.
    const std::size_t header_length = static_cast<std::size_t>(b[0] & 0x0f) * 4;
    p.length = load16(b, 2);
    // These bounds make the later cuts by header_length and p.length stay inside the buffer. A
    // buffer longer than the packet is accepted.
    if (header_length < kIpv4HeaderLength || p.length < header_length || p.length > b.size())
      return fail(malformed("bad length"));
    if (internet_checksum(b.first(header_length)) != 0) return fail(malformed("bad header checksum"));
    const std::uint16_t fragment_field = load16(b, 6);
    // The first fragment has offset 0 and is known only by the more-fragments bit 0x2000; the last
    // one has that bit clear and is known only by its offset. The don't-fragment bit 0x4000 does
    // not count.
    fragment = (fragment_field & 0x2000) != 0 || (fragment_field & 0x1fff) != 0;
    protocol = b[9];
    p.source.ip = read_address(b, 12, 4);
    p.destination.ip = read_address(b, 16, 4);
    p.transport_offset = header_length;
  } else if (p.version == 6) {
    if (b.size() < kIpv6HeaderLength) return fail(malformed("truncated header"));
    // The IPv6 length field leaves out the fixed header: a field of 20 means a packet of 60 bytes.
    p.length = kIpv6HeaderLength + load16(b, 4);
    if (p.length > b.size()) return fail(malformed("bad length"));
    protocol = b[6];  // extension headers leave the transport as Other
    p.source.ip = read_address(b, 8, 6);
    p.destination.ip = read_address(b, 24, 6);
    p.transport_offset = kIpv6HeaderLength;
  } else {
    return fail(malformed("unknown version"));
  }
  // A transport checksum covers the whole datagram and cannot be checked on one fragment, and
  // later fragments carry no ports. The caller gets the IP addresses, with both ports 0 and the
  // transport Other.
  if (fragment) return p;

  // The segment ends at the packet's own length, so trailing bytes in the buffer do not enter the
  // TCP checksum or its pseudo-header length.
  const auto segment = b.subspan(p.transport_offset, p.length - p.transport_offset);
  if (protocol == kProtocolTcp) {
    if (segment.size() < kTcpHeaderLength) return fail(malformed("truncated tcp header"));
    // The upper half of byte 12 counts 32-bit words, so 0x50 means a 20-byte header without
    // options.
    const std::size_t data_offset = static_cast<std::size_t>(segment[12] >> 4) * 4;
    if (data_offset < kTcpHeaderLength || data_offset > segment.size()) return fail(malformed("bad tcp header length"));
    if (partial) {
      if (!partial_checksum_fits(partial, p.transport_offset, kTcpChecksumAt))
        return fail(malformed("bad partial tcp checksum"));
    } else if (internet_checksum(segment,
                                 pseudo_header_sum(p.source.ip, p.destination.ip, kProtocolTcp, segment.size())) != 0) {
      return fail(malformed("bad tcp checksum"));
    }
    // Example: a flags byte of 0x12 sets syn and ack.
    const std::uint8_t flags = segment[13];
    p.tcp_flags = {
        .syn = (flags & 0x02) != 0, .ack = (flags & 0x10) != 0, .fin = (flags & 0x01) != 0, .rst = (flags & 0x04) != 0};
    p.transport = Transport::Tcp;
  } else if (protocol == kProtocolUdp) {
    if (segment.size() < kUdpHeaderLength) return fail(malformed("truncated udp header"));
    // UDP carries its own length, which may be shorter than the segment. The checksum and the
    // payload follow this field, and a value of 8 means an empty payload.
    const std::size_t udp_length = load16(segment, 4);
    if (udp_length < kUdpHeaderLength || udp_length > segment.size()) return fail(malformed("bad udp length"));
    // Zero says that the sender computed no checksum. IPv4 allows this, while IPv6 has no header
    // checksum to fall back on and requires one.
    const std::uint16_t checksum = load16(segment, kUdpChecksumAt);
    if (partial) {
      if (!partial_checksum_fits(partial, p.transport_offset, kUdpChecksumAt))
        return fail(malformed("bad partial udp checksum"));
    } else if (checksum == 0 && p.version == 6) {
      return fail(malformed("missing udp checksum"));
    } else if (checksum != 0 &&
               internet_checksum(segment.first(udp_length),
                                 pseudo_header_sum(p.source.ip, p.destination.ip, kProtocolUdp, udp_length)) != 0) {
      return fail(malformed("bad udp checksum"));
    }
    p.transport = Transport::Udp;
    p.payload_offset = p.transport_offset + kUdpHeaderLength;
    p.payload_length = udp_length - kUdpHeaderLength;
  } else {
    // Other protocols are no error: they come back with ports 0 and checksum_partial false, even
    // when `partial` was given.
    return p;
  }
  p.checksum_partial = partial.has_value();
  p.source.port = load16(segment, 0);
  p.destination.port = load16(segment, 2);
  return p;
}

bool rewrite_tcp_addresses(std::span<std::uint8_t> b, const IpPacket& p, const SocketAddress& source,
                           const SocketAddress& destination) {
  // The family test comes before the first write, so a refusal leaves the buffer untouched. An
  // IPv4-mapped IPv6 address counts as IPv6 here. `p` must stem from parsing this same buffer; it
  // is not updated and keeps the previous addresses.
  const bool v4 = p.version == 4;
  if (source.ip.is_v4() != v4 || destination.ip.is_v4() != v4) return false;

  // Both addresses, then both ports: what the TCP checksum covers of the change. Kept
  // on the stack, as this runs for every segment.
  constexpr std::size_t kMaxChanged = 2 * 16 + 4;
  // Source and destination lie side by side in both headers, in bytes 12 to 19 for IPv4 and 8 to
  // 39 for IPv6, so one copy covers the pair.
  const std::size_t address_at = v4 ? 12 : 8;
  const std::size_t addresses_size = v4 ? 8 : 32;
  const std::size_t tcp = p.transport_offset;
  std::array<std::uint8_t, kMaxChanged> old_bytes{};
  std::array<std::uint8_t, kMaxChanged> new_bytes{};
  // The old values are taken from the buffer before it is overwritten, since the checksum update
  // needs both old and new.
  std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(address_at), addresses_size, old_bytes.begin());
  std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(tcp), 4, old_bytes.begin() + addresses_size);
  if (v4) {
    const auto from = source.ip.to_v4().to_bytes();
    const auto to = destination.ip.to_v4().to_bytes();
    std::copy(from.begin(), from.end(), new_bytes.begin());
    std::copy(to.begin(), to.end(), new_bytes.begin() + 4);
  } else {
    const auto from = source.ip.to_v6().to_bytes();
    const auto to = destination.ip.to_v6().to_bytes();
    std::copy(from.begin(), from.end(), new_bytes.begin());
    std::copy(to.begin(), to.end(), new_bytes.begin() + 16);
  }
  const std::span<std::uint8_t> new_span(new_bytes.data(), addresses_size + 4);
  store16(new_span, addresses_size, source.port);
  store16(new_span, addresses_size + 2, destination.port);
  const std::span<const std::uint8_t> old_span(old_bytes.data(), addresses_size + 4);

  // The TCP checksum covers the addresses (pseudo-header) and the ports; an unfinished
  // one holds the pseudo-header alone, and the ports are summed when it is finished.
  if (p.checksum_partial)
    adjust_partial_checksum(b, tcp + kTcpChecksumAt, old_span.first(addresses_size), new_span.first(addresses_size));
  else adjust_checksum(b, tcp + kTcpChecksumAt, old_span, new_span);
  // The IPv4 header checksum covers the addresses but not the ports, which belong to TCP. IPv6 has
  // no such field.
  if (v4) adjust_checksum(b, 10, old_span.first(addresses_size), new_span.first(addresses_size));
  std::copy_n(new_span.begin(), addresses_size, b.begin() + static_cast<std::ptrdiff_t>(address_at));
  store16(b, tcp, source.port);
  store16(b, tcp + 2, destination.port);
  return true;
}

Result<std::vector<std::uint8_t>> build_reply_packet(const SocketAddress& source, const SocketAddress& client,
                                                     std::span<const std::uint8_t> payload) {
  ip::address from = source.ip;
  // The client's family decides the packet's IP version, and the source is converted to match.
  const bool v4 = client.ip.is_v4();
  if (v4 && from.is_v6()) {
    if (!from.to_v6().is_v4_mapped())
      return fail(io_error(IoErrorKind::InvalidData, "source and destination type unmatch"));
    from = ip::make_address_v4(ip::v4_mapped, from.to_v6());
  } else if (!v4 && from.is_v4()) {
    from = ip::make_address_v6(ip::v4_mapped, from.to_v4());
  }

  const std::size_t header_length = v4 ? kIpv4HeaderLength : kIpv6HeaderLength;
  const std::size_t udp_length = kUdpHeaderLength + payload.size();
  const std::size_t total = header_length + udp_length;
  // The IPv4 length field counts the header and the IPv6 one does not. The largest payload is thus
  // 65535 - 28 = 65507 bytes for IPv4 and 65535 - 8 = 65527 for IPv6.
  if ((v4 ? total : udp_length) > kMaxIpLength)
    return fail(io_error(IoErrorKind::InvalidInput, "udp payload too long for one packet"));

  // Zero filling matters: both checksum fields must be zero while their checksums are computed,
  // and header fields not set below stay 0.
  std::vector<std::uint8_t> packet(total, 0);
  std::span<std::uint8_t> b(packet);
  const auto from_bytes = address_bytes(from);
  const auto to_bytes = address_bytes(client.ip);
  if (v4) {
    b[0] = 0x45;
    store16(b, 2, static_cast<std::uint16_t>(total));
    store16(b, 6, 0x4000);  // don't fragment
    b[8] = kReplyHopLimit;
    b[9] = kProtocolUdp;
    std::copy(from_bytes.begin(), from_bytes.end(), b.begin() + 12);
    std::copy(to_bytes.begin(), to_bytes.end(), b.begin() + 16);
    // This comes last in the IPv4 branch, as it covers all the header fields stored above.
    store16(b, 10, internet_checksum(b.first(kIpv4HeaderLength)));
  } else {
    b[0] = 0x60;
    store16(b, 4, static_cast<std::uint16_t>(udp_length));
    b[6] = kProtocolUdp;
    b[7] = kReplyHopLimit;
    std::copy(from_bytes.begin(), from_bytes.end(), b.begin() + 8);
    std::copy(to_bytes.begin(), to_bytes.end(), b.begin() + 24);
  }
  auto udp = b.subspan(header_length);
  store16(udp, 0, source.port);
  store16(udp, 2, client.port);
  store16(udp, 4, static_cast<std::uint16_t>(udp_length));
  std::copy(payload.begin(), payload.end(), udp.begin() + kUdpHeaderLength);
  // The ports, length and payload must be in place by now. The pseudo-header uses the converted
  // `from`, the same address that stands in the IP header.
  std::uint16_t checksum = internet_checksum(udp, pseudo_header_sum(from, client.ip, kProtocolUdp, udp_length));
  // In one's complement 0xffff and 0 are the same value, so the receiver's check still succeeds.
  if (checksum == 0) checksum = 0xffff;  // 0 means "no checksum" on the wire
  store16(udp, 6, checksum);
  return packet;
}

}  // namespace kelvra::tun
