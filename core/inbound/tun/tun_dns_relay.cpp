/*
 * Relays one DNS query over a loopback UDP socket of its own. forward_tun_dns_query binds that
 * socket and runs tun_dns_dispatch_task under the time limit; the dispatch sends the query and
 * queues the server's datagram as a packet. A failed step leaves a failed outcome, which makes
 * send_refusal answer instead; refuse_tun_dns_query takes that path directly.
 */
#include "core/inbound/tun/tun_dns_relay.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/common/timeout.hpp"
#include "core/dns/message_codec.hpp"
#include "core/inbound/dns/dns_answers.hpp"
#include "core/inbound/tun/tun_error.hpp"
#include "core/net/udp_socket.hpp"

namespace kelvra::tun {

namespace asio = boost::asio;
using asio::ip::udp;

namespace {

// A UDP length field has 16 bits, so a datagram stays below this size and is received uncut.
constexpr std::size_t kReceiveBuffer = 65536;

// Best effort: this is already the fallback, so a refusal that cannot be encoded or queued is
// dropped without a report.
asio::awaitable<void> send_refusal(const PacketSender& tun_tx, const SocketAddress& dns_addr,
                                   const SocketAddress& client, std::span<const std::uint8_t> query) {
  auto request = dns::decode_message(query);
  if (!request) co_return;
  auto wire = dns::encode_message(dns::not_implemented_answer(*request));
  if (!wire) co_return;
  (void)co_await send_dns_answer(tun_tx, dns_addr, client, *wire);
}

}  // namespace

asio::awaitable<void> refuse_tun_dns_query(const TunDnsRoute& route, const SocketAddress& client,
                                           std::span<const std::uint8_t> query, const PacketSender& tun_tx) {
  co_await send_refusal(tun_tx, route.dns_addr, client, query);
}

// Has no time limit of its own and keeps waiting after a datagram from another sender, so the
// caller must bound it.
asio::awaitable<Status> tun_dns_dispatch_task(udp::socket socket, std::vector<std::uint8_t> query,
                                              udp::endpoint local_dns_addr, SocketAddress client,
                                              SocketAddress dns_addr, PacketSender tun_tx) {
  auto [send_error, sent] =
      co_await socket.async_send_to(asio::buffer(query), local_dns_addr, asio::as_tuple(asio::use_awaitable));
  if (send_error) co_return fail(io_error_from(send_error));
  if (sent != query.size()) co_return fail(make_error(TunErrorKind::DnsDispatch));
  query = {};

  std::vector<std::uint8_t> buffer(kReceiveBuffer, 0);
  for (;;) {
    udp::endpoint sender;
    auto [ec, n] =
        co_await socket.async_receive_from(asio::buffer(buffer), sender, asio::as_tuple(asio::use_awaitable));
    if (ec) co_return fail(io_error_from(ec));
    if (sender != local_dns_addr) continue;  // only the server may answer
    // The span points into buffer, which stays alive because this frame waits until the packet is
    // queued.
    co_return co_await send_dns_answer(tun_tx, dns_addr, client, std::span(buffer).first(n));
  }
}

asio::awaitable<void> forward_tun_dns_query(TunDnsRoute route, SocketAddress client, std::vector<std::uint8_t> query,
                                            PacketSender tun_tx) {
  // An exception here ends this query's task only (the task root swallows it).
  Status outcome = fail(make_error(TunErrorKind::DnsDispatch));
  // An IPv6 server address skips the relay and, like a failed bind, leaves the preset DnsDispatch
  // failure in place for the refusal.
  if (route.local_dns_addr.ip.is_v4()) {
    const auto executor = co_await asio::this_coro::executor;
    auto socket =
        net::bind_udp_with_options(executor, udp::endpoint(asio::ip::address_v4::loopback(), 0), route.socket_options);
    if (socket) {
      // The query is copied, not moved, because the refusal below still needs its bytes.
      auto dispatch =
          tun_dns_dispatch_task(std::move(*socket), query, route.local_dns_addr.udp(), client, route.dns_addr, tun_tx);
      std::string timeout_text = make_error(TunErrorKind::DnsTimeout).text();
      // The limit also covers the wait for room in the answer queue.
      auto limited = with_timeout(route.limit, std::move(dispatch), std::move(timeout_text));
      outcome = co_await std::move(limited);
    }
  }
  if (!outcome) co_await send_refusal(tun_tx, route.dns_addr, client, query);
}

}  // namespace kelvra::tun
