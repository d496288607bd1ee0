// The queues of finished packets that travel back into the adapter: UDP replies of the
// associations and DNS answers. Each message is one complete IP packet, written into
// the adapter unchanged by the packet loop.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/common/address.hpp"
#include "core/common/error.hpp"
#include "core/runtime/channel.hpp"

namespace kelvra::tun {

using Packet = std::vector<std::uint8_t>;
using PacketSender = runtime::Sender<Packet>;
using PacketReceiver = runtime::Receiver<Packet>;

inline constexpr std::size_t kReplyQueueLength = 64;

// Builds a UDP packet from `source` to `client` carrying `payload` and queues it,
// waiting while the queue is full. Fails when the packet cannot be built or the
// packet loop has gone.
boost::asio::awaitable<Status> queue_reply_packet(const PacketSender& queue, const SocketAddress& source,
                                                  const SocketAddress& client, std::span<const std::uint8_t> payload);

// A DNS message from the adapter's DNS address `source` back to `client`.
inline boost::asio::awaitable<Status> send_dns_answer(const PacketSender& queue, const SocketAddress& source,
                                                      const SocketAddress& client,
                                                      std::span<const std::uint8_t> message) {
  return queue_reply_packet(queue, source, client, message);
}

}  // namespace kelvra::tun
