/*
 * Builds the whole IP packet before waiting for room in the queue, so a payload that cannot be
 * packed returns the builder's error without touching the queue.
 */
#include "core/inbound/tun/reply_packets.hpp"

#include "core/inbound/tun/ip_packet.hpp"

namespace kelvra::tun {

boost::asio::awaitable<Status> queue_reply_packet(const PacketSender& queue, const SocketAddress& source,
                                                  const SocketAddress& client, std::span<const std::uint8_t> payload) {
  auto packet = build_reply_packet(source, client, payload);
  if (!packet) co_return fail(std::move(packet).error());
  auto send = queue.send(std::move(*packet));
  co_return co_await std::move(send);
}

}  // namespace kelvra::tun
