/*
 * Builds complete IPv4 or IPv6 packets byte by byte for the tests. The TCP and UDP builders fill
 * in a transport header with a zero checksum field and append the payload; a shared step then
 * computes the transport checksum and puts the IP header in front. The order is fixed, since the
 * checksum covers the finished segment.
 */
#include "tests/tun/packet_builder.hpp"

namespace kelvra::tun::test {

namespace ip = boost::asio::ip;

// Text that is not a valid address throws.
SocketAddress v4(const char* text, std::uint16_t port) { return {ip::make_address_v4(text), port}; }
SocketAddress v6(const char* text, std::uint16_t port) { return {ip::make_address_v6(text), port}; }

namespace {

void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}

std::vector<std::uint8_t> bytes_of(const ip::address& a) {
  if (a.is_v4()) {
    auto r = a.to_v4().to_bytes();
    return {r.begin(), r.end()};
  }
  auto r = a.to_v6().to_bytes();
  return {r.begin(), r.end()};
}

std::uint32_t pseudo(const ip::address& s, const ip::address& d, std::uint8_t protocol, std::size_t length) {
  std::vector<std::uint8_t> p = bytes_of(s);
  auto db = bytes_of(d);
  p.insert(p.end(), db.begin(), db.end());
  std::uint32_t acc = 0;
  for (std::size_t i = 0; i < p.size(); i += 2) acc += static_cast<std::uint32_t>((p[i] << 8) | p[i + 1]);
  return acc + protocol + static_cast<std::uint32_t>(length);
}

std::vector<std::uint8_t> wrap(const SocketAddress& s, const SocketAddress& d, std::uint8_t protocol,
                               std::vector<std::uint8_t> segment, std::size_t checksum_at) {
  // The checksum field must still be zero here. The source alone decides the IP version, so both
  // endpoints have to be of one family.
  put16(segment, checksum_at, internet_checksum(segment, pseudo(s.ip, d.ip, protocol, segment.size())));
  std::vector<std::uint8_t> packet;
  if (s.ip.is_v4()) {
    packet.assign(20, 0);
    // Version 4 and a header of 5 words, which is 20 bytes.
    packet[0] = 0x45;
    // The IPv4 length includes the IP header; the IPv6 one below counts only what follows it.
    put16(packet, 2, static_cast<std::uint16_t>(20 + segment.size()));
    put16(packet, 6, 0x4000);
    packet[8] = 64;
    packet[9] = protocol;
    auto sb = bytes_of(s.ip), db = bytes_of(d.ip);
    std::copy(sb.begin(), sb.end(), packet.begin() + 12);
    std::copy(db.begin(), db.end(), packet.begin() + 16);
    // Comes after all other header fields, as it covers them; its own field is still zero.
    put16(packet, 10, internet_checksum(packet));
  } else {
    packet.assign(40, 0);
    packet[0] = 0x60;
    put16(packet, 4, static_cast<std::uint16_t>(segment.size()));
    packet[6] = protocol;
    packet[7] = 64;
    auto sb = bytes_of(s.ip), db = bytes_of(d.ip);
    std::copy(sb.begin(), sb.end(), packet.begin() + 8);
    std::copy(db.begin(), db.end(), packet.begin() + 24);
  }
  packet.insert(packet.end(), segment.begin(), segment.end());
  return packet;
}

}  // namespace

std::vector<std::uint8_t> tcp_segment(const SocketAddress& s, const SocketAddress& d, std::uint8_t flags,
                                      std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> seg(20, 0);
  put16(seg, 0, s.port);
  put16(seg, 2, d.port);
  seg[7] = 0x11;  // some sequence number
  // The header length in 32-bit words goes into the upper four bits: 5 words are 20 bytes without
  // options.
  seg[12] = 5 << 4;
  seg[13] = flags;
  put16(seg, 14, 64240);
  seg.insert(seg.end(), payload.begin(), payload.end());
  return wrap(s, d, kProtocolTcp, std::move(seg), 16);
}

std::vector<std::uint8_t> udp_datagram(const SocketAddress& s, const SocketAddress& d,
                                       std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> seg(8, 0);
  put16(seg, 0, s.port);
  put16(seg, 2, d.port);
  put16(seg, 4, static_cast<std::uint16_t>(8 + payload.size()));
  seg.insert(seg.end(), payload.begin(), payload.end());
  return wrap(s, d, kProtocolUdp, std::move(seg), 6);
}

// Any parse error gives false, not just a wrong checksum, so the packet has to be well formed too.
bool checksums_valid(std::span<const std::uint8_t> packet) { return parse_ip_packet(packet).has_value(); }

}  // namespace kelvra::tun::test
