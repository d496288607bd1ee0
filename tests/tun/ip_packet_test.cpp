/*
 * Checks the packet parser, the checksum, the in-place TCP address rewrite and the reply builder
 * against crafted packets. The usual path is that a builder makes valid bytes, the test damages or
 * rewrites them, and the parser judges the result, so the parser also serves as the checksum check
 * for the other functions. Rewritten packets are compared byte for byte with ones built from
 * scratch as well. Two local helpers imitate checksum offload: one leaves the transport checksum
 * half done, the other completes it.
 */
#include "core/inbound/tun/ip_packet.hpp"

#include <gtest/gtest.h>

#include "tests/tun/packet_builder.hpp"

namespace kelvra::tun {
namespace {

using namespace test;

// Network order puts the high byte first, so the bytes 0x40 0x00 read as 0x4000. The caller keeps
// at + 1 inside the vector, since the index is not checked.
std::uint16_t at16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

TEST(InternetChecksum, MatchesAKnownIpv4Header) {
  // A well-known sample header whose checksum is 0xb861.
  const std::vector<std::uint8_t> header = {0x45, 0x00, 0x00, 0x73, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11,
                                            0x00, 0x00, 0xc0, 0xa8, 0x00, 0x01, 0xc0, 0xa8, 0x00, 0xc7};
  // The 16-bit words add up to 0x2479c; folding the carry gives 0x479e, and its complement is
  // 0xb861. The checksum field itself is zero in the sample, so it adds nothing to the sum.
  EXPECT_EQ(internet_checksum(header), 0xb861);
}

TEST(ParseIpPacket, ReadsTcpAndUdpHeaders) {
  const std::vector<std::uint8_t> data = {1, 2, 3};
  auto tcp = parse_ip_packet(tcp_segment(v4("10.10.0.10", 50000), v4("203.0.113.34", 443), kSyn | kAck, data));
  ASSERT_TRUE(tcp) << tcp.error().text();
  EXPECT_EQ(tcp->transport, Transport::Tcp);
  EXPECT_EQ(tcp->source, v4("10.10.0.10", 50000));
  EXPECT_EQ(tcp->destination, v4("203.0.113.34", 443));
  EXPECT_TRUE(tcp->tcp_flags.syn && tcp->tcp_flags.ack && !tcp->tcp_flags.fin && !tcp->tcp_flags.rst);

  auto udp = parse_ip_packet(udp_datagram(v6("fd00::1", 4000), v6("2001:db8::5", 53), data));
  ASSERT_TRUE(udp) << udp.error().text();
  EXPECT_EQ(udp->version, 6);
  EXPECT_EQ(udp->transport, Transport::Udp);
  // The offset counts from the start of the packet: 40 bytes of IPv6 header plus 8 of UDP header.
  EXPECT_EQ(udp->payload_offset, 48u);
  EXPECT_EQ(udp->payload_length, 3u);
}

TEST(ParseIpPacket, RejectsDamagedPacketsAndPassesOthersAsOther) {
  const auto good = tcp_segment(v4("10.10.0.10", 50000), v4("203.0.113.34", 443), kSyn);
  // Damages one bit in a copy, so that every case starts again from the same valid 40-byte
  // segment.
  auto flip = [&](std::size_t at) {
    auto p = good;
    p[at] ^= 0x40;
    return p;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  // Each entry breaks one thing. Byte 8 is the time to live, which no transport checksum covers;
  // byte 30 lies in the TCP acknowledgement number, which the IPv4 header checksum does not cover.
  // The truncated case keeps 30 of the 40 bytes that its header announces.
  const std::vector<Case> rejected = {
      {"empty", {}},
      {"version 5", {0x50, 0, 0, 20}},
      {"truncated", std::vector<std::uint8_t>(good.begin(), good.begin() + 30)},
      {"ip header checksum", flip(8)},
      {"tcp checksum", flip(30)},
      {"length beyond bytes",
       [&] {
         auto p = good;
         // Announces 44 bytes where 40 exist. The header checksum is then recomputed, with its own
         // field zeroed first, so that the length is the only thing left to reject.
         p[3] += 4;
         p[10] = p[11] = 0;
         const auto c = internet_checksum(std::span(p).first(20));
         p[10] = static_cast<std::uint8_t>(c >> 8);
         p[11] = static_cast<std::uint8_t>(c);
         return p;
       }()},
      {"udp checksum",
       [] {
         auto p = udp_datagram(v4("10.10.0.10", 1), v4("10.10.0.2", 53), std::vector<std::uint8_t>{9, 9});
         p.back() ^= 1;
         return p;
       }()},
  };
  for (const auto& c : rejected) EXPECT_FALSE(parse_ip_packet(c.bytes)) << c.name;

  // A UDP checksum of 0 over IPv4 means "none".
  auto unchecked = udp_datagram(v4("10.10.0.10", 1), v4("10.10.0.2", 53), std::vector<std::uint8_t>{9});
  // The UDP checksum sits 6 bytes into the UDP header, behind 20 bytes of IPv4 header.
  unchecked[26] = unchecked[27] = 0;
  EXPECT_TRUE(parse_ip_packet(unchecked));

  // An ICMP packet and a fragment parse without a transport.
  auto icmp = good;
  // Only the protocol number changes; the TCP bytes stay as the body. The header checksum covers
  // that number and has to be computed again, or the packet would be rejected before its protocol
  // mattered.
  icmp[9] = 1;
  icmp[10] = icmp[11] = 0;
  const auto c = internet_checksum(std::span(icmp).first(20));
  icmp[10] = static_cast<std::uint8_t>(c >> 8);
  icmp[11] = static_cast<std::uint8_t>(c);
  auto parsed = parse_ip_packet(icmp);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->transport, Transport::Other);
}

TEST(RewriteTcpAddresses, KeepsChecksumsValidAndRefusesOtherFamily) {
  const std::vector<std::uint8_t> data(101, 0xab);  // odd length: the padding byte matters
  auto packet = tcp_segment(v4("10.10.0.10", 50000), v4("203.0.113.34", 443), kAck, data);
  auto parsed = parse_ip_packet(packet);
  ASSERT_TRUE(parsed);
  // The rewrite changes the packet in place and relies on the parse result of these same bytes.
  ASSERT_TRUE(rewrite_tcp_addresses(packet, *parsed, v4("10.10.0.17", 40000), v4("10.10.0.10", 36001)));
  auto again = parse_ip_packet(packet);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(again->source, v4("10.10.0.17", 40000));
  EXPECT_EQ(again->destination, v4("10.10.0.10", 36001));
  // Identical to a segment built from scratch with the new addresses.
  EXPECT_EQ(packet, tcp_segment(v4("10.10.0.17", 40000), v4("10.10.0.10", 36001), kAck, data));

  auto v6_packet = tcp_segment(v6("fd00::10", 50000), v6("2001:db8::1", 443), kSyn);
  auto v6_parsed = parse_ip_packet(v6_packet);
  ASSERT_TRUE(v6_parsed);
  // The snapshot shows that a refused rewrite leaves the packet untouched, not half changed. That
  // is also why the earlier parse result can be used again for the rewrite that follows.
  const auto before = v6_packet;
  EXPECT_FALSE(rewrite_tcp_addresses(v6_packet, *v6_parsed, v4("10.10.0.12", 2000), v4("10.10.0.10", 1)));
  EXPECT_EQ(v6_packet, before);
  ASSERT_TRUE(rewrite_tcp_addresses(v6_packet, *v6_parsed, v6("fd00::2", 2000), v6("fd00::3", 1)));
  EXPECT_TRUE(parse_ip_packet(v6_packet));
}

// An IPv4 segment as the system hands it over with checksum offload: the transport
// checksum field holds the sum of the pseudo-header only.
std::vector<std::uint8_t> with_partial_checksum(std::vector<std::uint8_t> p, std::size_t checksum_at) {
  // Assumes an IPv4 header without options, as the packet builder writes it, so the transport
  // segment starts at byte 20.
  const std::size_t length = p.size() - 20;
  // Bytes 12 to 19 are the source and destination addresses. With a zero byte, the protocol and
  // the segment length they form the 12-byte pseudo-header.
  std::vector<std::uint8_t> pseudo(p.begin() + 12, p.begin() + 20);
  pseudo.insert(pseudo.end(), {0, p[9], static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
  // internet_checksum returns the complement of the sum, while an unfinished field holds the plain
  // sum, so the complement is undone here.
  const auto sum = static_cast<std::uint16_t>(~internet_checksum(pseudo));
  p[20 + checksum_at] = static_cast<std::uint8_t>(sum >> 8);
  p[20 + checksum_at + 1] = static_cast<std::uint8_t>(sum);
  return p;
}

// What the system does with such a segment when it delivers it.
void finish_checksum(std::vector<std::uint8_t>& p, std::size_t checksum_at) {
  // The field still holds the pseudo-header sum while the segment is added up, so the result
  // covers both parts. Zeroing the field first would lose the addresses from the checksum.
  const auto sum = internet_checksum(std::span(p).subspan(20));
  p[20 + checksum_at] = static_cast<std::uint8_t>(sum >> 8);
  p[20 + checksum_at + 1] = static_cast<std::uint8_t>(sum);
}

TEST(RewriteTcpAddresses, LeavesAnUnfinishedChecksumUnfinishedForTheNewAddresses) {
  const std::vector<std::uint8_t> data(1001, 0x3c);
  // The sum starts at byte 20 and its result goes 16 bytes further on, at byte 36, where TCP keeps
  // its checksum.
  const PartialChecksum tcp_partial{.start = 20, .offset = 16};
  auto packet = with_partial_checksum(tcp_segment(v4("10.10.0.10", 50000), v4("203.0.113.34", 443), kAck, data), 16);
  EXPECT_FALSE(parse_ip_packet(packet));  // taken for finished, its checksum is wrong
  auto parsed = parse_ip_packet(packet, tcp_partial);
  ASSERT_TRUE(parsed) << parsed.error().text();
  EXPECT_TRUE(parsed->checksum_partial);
  ASSERT_TRUE(rewrite_tcp_addresses(packet, *parsed, v4("10.10.0.17", 40000), v4("10.10.0.10", 36001)));
  const auto expected = tcp_segment(v4("10.10.0.17", 40000), v4("10.10.0.10", 36001), kAck, data);
  // The field must now hold the pseudo-header sum of the new addresses. Finishing it afterwards
  // has to give the same bytes as a segment built directly for them.
  EXPECT_EQ(packet, with_partial_checksum(expected, 16));
  finish_checksum(packet, 16);
  EXPECT_EQ(packet, expected);

  // Only where TCP or UDP keeps its checksum.
  for (const auto wrong : {PartialChecksum{20, 6}, PartialChecksum{0, 16}, PartialChecksum{24, 16}})
    EXPECT_FALSE(parse_ip_packet(packet, wrong)) << wrong.start << "+" << wrong.offset;
  const auto datagram = with_partial_checksum(
      udp_datagram(v4("10.10.0.10", 1), v4("10.10.0.2", 53), std::vector<std::uint8_t>{9, 9, 9}), 6);
  auto udp = parse_ip_packet(datagram, PartialChecksum{.start = 20, .offset = 6});
  ASSERT_TRUE(udp) << udp.error().text();
  EXPECT_EQ(udp->payload_length, 3u);
  // The TCP position does not fit a datagram: byte 36 lies beyond the end of these 31 bytes.
  EXPECT_FALSE(parse_ip_packet(datagram, tcp_partial));
}

TEST(BuildReplyPacket, BuildsAValidIpv4Reply) {
  const std::vector<std::uint8_t> payload(40, 7);
  auto packet = build_reply_packet(v4("192.0.2.53", 53), v4("10.10.0.10", 51000), payload);
  ASSERT_TRUE(packet);
  // 20 bytes of IPv4 header, 8 of UDP header and 40 of payload.
  ASSERT_EQ(packet->size(), 68u);
  EXPECT_EQ((*packet)[8], 20);          // time to live
  EXPECT_EQ(at16(*packet, 4), 0);       // identification
  EXPECT_EQ(at16(*packet, 6), 0x4000);  // don't fragment
  auto parsed = parse_ip_packet(*packet);
  ASSERT_TRUE(parsed) << parsed.error().text();
  EXPECT_EQ(parsed->source, v4("192.0.2.53", 53));
  EXPECT_EQ(parsed->destination, v4("10.10.0.10", 51000));
  EXPECT_EQ(std::vector<std::uint8_t>(packet->begin() + 28, packet->end()), payload);
}

TEST(BuildReplyPacket, MapsFamiliesAndRefusesMismatch) {
  const std::vector<std::uint8_t> payload = {1};
  // An IPv4 source is written in its IPv4-mapped form when the receiver is IPv6, because one
  // packet carries addresses of one family.
  auto to_v6 = build_reply_packet(v4("1.2.3.4", 53), v6("fd00::10", 5000), payload);
  ASSERT_TRUE(to_v6);
  EXPECT_EQ(parse_ip_packet(*to_v6)->source, v6("::ffff:1.2.3.4", 53));

  auto to_v4 = build_reply_packet(v6("::ffff:1.2.3.4", 53), v4("10.10.0.10", 5000), payload);
  ASSERT_TRUE(to_v4);
  EXPECT_EQ(parse_ip_packet(*to_v4)->source, v4("1.2.3.4", 53));

  // A native IPv6 source has no IPv4 form, so a reply to an IPv4 receiver is an error. Only mapped
  // sources, as in the case above, can be converted.
  auto mismatch = build_reply_packet(v6("2001:db8::1", 53), v4("10.10.0.10", 5000), payload);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().text(), "source and destination type unmatch");
  EXPECT_TRUE(mismatch.error().is(IoErrorKind::InvalidData));
}

TEST(BuildReplyPacket, LargestPayloadFitsAndOneMoreFails) {
  // 65507 bytes of payload bring the packet to 65535, the largest value of the 16-bit total
  // length. One byte more would need 65536.
  std::vector<std::uint8_t> payload(65535 - 28, 0x5a);
  auto largest = build_reply_packet(v4("192.0.2.1", 53), v4("10.10.0.10", 1), payload);
  ASSERT_TRUE(largest);
  EXPECT_EQ(largest->size(), 65535u);
  EXPECT_TRUE(parse_ip_packet(*largest));
  payload.push_back(0);
  EXPECT_FALSE(build_reply_packet(v4("192.0.2.1", 53), v4("10.10.0.10", 1), payload));
}

TEST(BuildReplyPacket, ZeroChecksumIsSentAsAllOnes) {
  // Search a one-byte-pair payload whose UDP checksum comes out as 0.
  for (unsigned value = 0; value <= 0xffff; ++value) {
    const std::vector<std::uint8_t> payload = {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    auto packet = build_reply_packet(v4("192.0.2.1", 53), v4("10.10.0.10", 1), payload);
    ASSERT_TRUE(packet);
    // The UDP checksum is at byte 26. Without the payload the words add up to 0xcc70, so the
    // payload 0x338f brings the sum to 0xffff and its complement to 0. As 0 would mean "none", the
    // builder has to send 0xffff, and the search ends there.
    if (at16(*packet, 26) == 0xffff) {
      EXPECT_TRUE(parse_ip_packet(*packet));
      return;
    }
    EXPECT_NE(at16(*packet, 26), 0) << value;
  }
  FAIL() << "no payload gave the all-ones checksum";
}

}  // namespace
}  // namespace kelvra::tun
