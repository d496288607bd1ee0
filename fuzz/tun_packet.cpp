// Feeds arbitrary bytes to the TUN packet parser and the TCP translation: nothing may
// crash, and a translated segment must still parse (with valid checksums, or with its
// checksum still unfinished when it came so) and carry the addresses it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "core/inbound/tun/ip_packet.hpp"
#include "core/inbound/tun/nat_table.hpp"

namespace {

using namespace kelvra;
using namespace kelvra::tun;

void check(bool condition) {
  if (!condition) std::abort();
}

void parse_and_translate(std::vector<std::uint8_t> bytes, std::optional<tun::PartialChecksum> partial) {
  static auto table = *tun::NatTable::create(tun::tun_free_addresses(boost::asio::ip::make_address("10.10.0.10"), 24));
  const SocketAddress listener{boost::asio::ip::make_address("10.10.0.10"), 36001};

  auto packet = tun::parse_ip_packet(bytes, partial);
  if (!packet) return;
  check(packet->length <= bytes.size());
  if (packet->transport == tun::Transport::Udp)
    check(packet->payload_offset + packet->payload_length <= packet->length);
  if (packet->transport != tun::Transport::Tcp) return;

  auto translation = table->translate(packet->source, packet->destination, packet->tcp_flags, listener);
  if (!translation) return;
  std::span<std::uint8_t> segment(bytes.data(), packet->length);
  if (!tun::rewrite_tcp_addresses(segment, *packet, translation->source, translation->destination)) return;
  auto again = tun::parse_ip_packet(segment, partial);
  check(again.has_value());
  check(again->source == translation->source && again->destination == translation->destination);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  parse_and_translate(bytes, std::nullopt);
  // The same bytes as a TCP segment whose checksum the system left unfinished.
  if (size > 0) {
    const std::size_t transport = (data[0] >> 4) == 4 ? (data[0] & 0x0fu) * 4 : 40;
    parse_and_translate(std::move(bytes), tun::PartialChecksum{.start = transport, .offset = 16});
  }
  return 0;
}
