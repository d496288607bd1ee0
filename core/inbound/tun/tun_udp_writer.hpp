// How UDP answers of the associations return through the adapter: each becomes one
// finished packet on the UDP reply queue.
//
// An application that sent to a fake address expects its answers from that address
// (a connected UDP socket drops anything else), while the association sees the real
// server. The writer therefore remembers, per client, the fake destinations it sent
// to, and an answer on the same port comes back from the fake address.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "core/common/lru_table.hpp"
#include "core/inbound/tun/reply_packets.hpp"
#include "core/proxy/udp/udp_association.hpp"
#include "core/proxy/udp/udp_inbound_writer.hpp"

namespace kelvra::tun {

class TunUdpWriter final : public proxy::UdpInboundWriter {
 public:
  static constexpr std::size_t kClients = 4096;
  static constexpr std::size_t kFakesPerClient = 8;

  explicit TunUdpWriter(PacketSender tun_tx) : tun_tx_(std::move(tun_tx)) {}

  // Fails with "tun destination must not be an domain name address" for a domain
  // source; otherwise queues the packet, waiting while the queue is full.
  boost::asio::awaitable<Status> send_to(boost::asio::ip::udp::endpoint client, const Address& source,
                                         std::span<const std::uint8_t> payload) override;

  // `client` sent a datagram to the fake address `fake`.
  void note_fake_destination(const boost::asio::ip::udp::endpoint& client, const SocketAddress& fake);

  // The source an answer from `source` to `client` is sent from.
  SocketAddress reply_source(const boost::asio::ip::udp::endpoint& client, const SocketAddress& source);

 private:
  PacketSender tun_tx_;
  std::mutex mutex_;
  LruTable<boost::asio::ip::udp::endpoint, std::vector<SocketAddress>, proxy::UdpEndpointHash> fakes_{kClients};
};

}  // namespace kelvra::tun
