/*
 * Queues each UDP answer as one packet, after swapping its source for a fake address the client
 * had used on that port. note_fake_destination fills the per-client lists and reply_source reads
 * them, both under one mutex.
 */
#include "core/inbound/tun/tun_udp_writer.hpp"

#include <algorithm>

#include "core/inbound/tun/tun_error.hpp"

namespace kelvra::tun {

boost::asio::awaitable<Status> TunUdpWriter::send_to(boost::asio::ip::udp::endpoint client, const Address& source,
                                                     std::span<const std::uint8_t> payload) {
  const auto* socket = std::get_if<SocketAddress>(&source);
  if (!socket) co_return fail(make_error(TunErrorKind::DomainSource));
  // Named: the packet coroutine keeps references to its arguments until it is awaited.
  const SocketAddress from = reply_source(client, *socket);
  const SocketAddress to = SocketAddress::from(client);
  auto queued = queue_reply_packet(tun_tx_, from, to, payload);
  co_return co_await std::move(queued);
}

void TunUdpWriter::note_fake_destination(const boost::asio::ip::udp::endpoint& client, const SocketAddress& fake) {
  std::lock_guard lock(mutex_);
  auto* list = fakes_.get(client);
  if (!list) list = fakes_.insert(client, {});
  // Removing an earlier copy first keeps addresses unique and moves a repeated one to the newest
  // end, so the trim below drops the least recently noted.
  std::erase(*list, fake);
  list->push_back(fake);  // newest last
  if (list->size() > kFakesPerClient) list->erase(list->begin());
}

SocketAddress TunUdpWriter::reply_source(const boost::asio::ip::udp::endpoint& client, const SocketAddress& source) {
  std::lock_guard lock(mutex_);
  const auto* list = fakes_.get(client);
  if (!list) return source;
  // Newest first: with A:53 and then B:53 noted, an answer from port 53 leaves as B:53.
  const auto match =
      std::find_if(list->rbegin(), list->rend(), [&](const SocketAddress& fake) { return fake.port == source.port; });
  return match == list->rend() ? source : *match;
}

}  // namespace kelvra::tun
