// Feeds arbitrary bytes to the TUN packet parser and the TCP translation: nothing may
// crash, and a translated segment must still parse with valid checksums and carry the
// addresses it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto table = *NatTable::create(tun_free_addresses(boost::asio::ip::make_address("10.10.0.10"), 24));
  const SocketAddress listener{boost::asio::ip::make_address("10.10.0.10"), 36001};

  std::vector<std::uint8_t> bytes(data, data + size);
  auto packet = parse_ip_packet(bytes);
  if (!packet) return 0;
  check(packet->length <= size);
  if (packet->transport == Transport::Udp)
    check(packet->payload_offset + packet->payload_length <= packet->length);
  if (packet->transport != Transport::Tcp) return 0;

  auto translation = table->translate(packet->source, packet->destination, packet->tcp_flags, listener);
  if (!translation) return 0;
  std::span<std::uint8_t> segment(bytes.data(), packet->length);
  if (!rewrite_tcp_addresses(segment, *packet, translation->source, translation->destination)) return 0;
  auto again = parse_ip_packet(segment);
  check(again.has_value());
  check(again->source == translation->source && again->destination == translation->destination);
  return 0;
}
