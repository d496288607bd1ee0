#include "core/inbound/tun/tun_stack.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/inbound/tun/ip_packet.hpp"
#include "core/inbound/tun/tun_target.hpp"
#include "core/inbound/tun/tun_udp_writer.hpp"
#include "core/proxy/udp/udp_association.hpp"
#include "core/runtime/first_of.hpp"

namespace kelvra::tun {

namespace asio = boost::asio;
using asio::redirect_error;
using asio::use_awaitable;

namespace {

constexpr std::size_t kReadBuffer = 65536;
constexpr std::size_t kPacketsBetweenYields = 64;

// The response flag of a DNS header (the first bit of its third byte).
bool is_dns_response(std::span<const std::uint8_t> message) { return message.size() > 2 && (message[2] & 0x80) != 0; }

// One relay, holding its place among the relays in flight until it ends.
asio::awaitable<void> relay_in_slot(TunDnsRoute route, SocketAddress client, std::vector<std::uint8_t> query,
                                    PacketSender tun_tx, [[maybe_unused]] dns::QuestionLimit::Slot slot) {
  auto relay = forward_tun_dns_query(std::move(route), client, std::move(query), std::move(tun_tx));
  co_await std::move(relay);
}

struct LoopState {
  TunStack& stack;
  proxy::UdpAssociationManager& udp;
  TunUdpWriter& writer;
};

asio::awaitable<void> handle_udp(LoopState& s, const IpPacket& packet, std::span<const std::uint8_t> bytes) {
  auto& stack = s.stack;
  std::vector<std::uint8_t> payload(
      bytes.begin() + static_cast<std::ptrdiff_t>(packet.payload_offset),
      bytes.begin() + static_cast<std::ptrdiff_t>(packet.payload_offset + packet.payload_length));
  if (packet.destination == stack.settings.dns_addr) {
    // A response sent to the DNS address is nobody's question: answering it (or relaying
    // it) could bounce messages back and forth.
    if (is_dns_response(payload)) co_return;
    TunDnsRoute route{.dns_addr = stack.settings.dns_addr,
                      .local_dns_addr = stack.settings.local_dns_addr,
                      .socket_options = stack.context->options.connect,
                      .limit = stack.settings.dns_limit};
    auto slot = dns::QuestionLimit::try_take(stack.dns_relays);
    if (!slot) {
      // Every relay holds a socket and a buffer until its answer or its limit: a burst
      // beyond the bound is refused now instead of using up descriptors.
      auto refusal = refuse_tun_dns_query(route, packet.source, payload, stack.dns_answer_tx);
      co_await std::move(refusal);
      co_return;
    }
    // Each query on its own: a question without an answer never holds up the loop.
    const auto executor = co_await asio::this_coro::executor;
    auto query =
        relay_in_slot(std::move(route), packet.source, std::move(payload), stack.dns_answer_tx, std::move(*slot));
    runtime::spawn_detached(executor, std::move(query));
    co_return;
  }
  const auto client = packet.source.udp();
  Address target = co_await resolve_tun_target(*stack.context->fake_dns, packet.destination);
  if (std::holds_alternative<DomainName>(target)) s.writer.note_fake_destination(client, packet.destination);
  (void)s.udp.send_to(client, std::move(target), std::move(payload));  // a full queue loses the datagram
}

asio::awaitable<Status> read_loop(LoopState& s) {
  auto& stack = s.stack;
  std::vector<std::uint8_t> buffer(kReadBuffer, 0);
  platform::PacketOffload offload;
  auto last_sweep = std::chrono::steady_clock::now();
  const auto executor = co_await asio::this_coro::executor;
  for (std::size_t packets = 1;; ++packets) {
    // Reads that find a packet waiting do not suspend: let the other loops in now and then.
    if (packets % kPacketsBetweenYields == 0) co_await asio::post(executor, use_awaitable);
    auto read = co_await stack.adapter->read_packet(buffer, offload);
    if (!read) co_return fail(io_error_from(read.error()));
    const auto now = std::chrono::steady_clock::now();
    if (now - last_sweep >= stack.settings.nat_sweep) {
      stack.tcp.nat->expire();
      last_sweep = now;
    }
    auto packet = parse_ip_packet(std::span(buffer).first(*read), partial_checksum(offload));
    if (!packet) continue;  // the kernel and applications may write anything
    const auto bytes = std::span(buffer).first(packet->length);
    if (packet->transport == Transport::Udp) {
      co_await handle_udp(s, *packet, bytes);
    } else if (packet->transport == Transport::Tcp) {
      auto translation =
          stack.tcp.nat->translate(packet->source, packet->destination, packet->tcp_flags, stack.tcp.listener_addr);
      if (!translation) continue;
      if (!rewrite_tcp_addresses(bytes, *packet, translation->source, translation->destination)) continue;
      // A whole segment goes back whole, with its note: the system cuts or sums it.
      auto written = co_await stack.adapter->write_packet(bytes, offload);
      if (!written) co_return fail(io_error_from(written.error()));
    }
  }
}

// Writes queued reply packets into the adapter; a failed write loses that packet.
asio::awaitable<Status> drain_loop(platform::PacketDevice& adapter, PacketReceiver& queue) {
  for (;;) {
    auto packet = co_await queue.receive();
    if (!packet) co_return fail(runtime::channel_closed_error());
    (void)co_await adapter.write_packet(*packet);
  }
}

}  // namespace

std::optional<PartialChecksum> partial_checksum(const platform::PacketOffload& offload) {
  if (!offload.checksum_partial()) return std::nullopt;
  return PartialChecksum{.start = offload.checksum_start, .offset = offload.checksum_offset};
}

asio::awaitable<Result<TunStack>> setup_tun_stack(std::shared_ptr<platform::PacketDevice> adapter,
                                                  TunStackSettings settings,
                                                  std::shared_ptr<const routing::AppContext> context,
                                                  std::shared_ptr<const proxy::FocusSlot> focus,
                                                  std::shared_ptr<proxy::TargetConnector> connector) {
  const auto executor = co_await asio::this_coro::executor;
  auto start = start_tun_tcp(settings.tcp, context->fake_dns, std::move(connector));
  auto tcp = co_await std::move(start);
  if (!tcp) co_return fail(std::move(tcp).error());
  auto [dns_tx, dns_rx] = runtime::make_channel<Packet>(executor, kReplyQueueLength);
  auto [udp_tx, udp_rx] = runtime::make_channel<Packet>(executor, kReplyQueueLength);
  TunStack stack{.adapter = std::move(adapter),
                 .settings = std::move(settings),
                 .tcp = std::move(*tcp),
                 .context = std::move(context),
                 .focus = std::move(focus),
                 .dns_answer_tx = std::move(dns_tx),
                 .dns_answer_rx = std::move(dns_rx),
                 .udp_reply_tx = std::move(udp_tx),
                 .udp_reply_rx = std::move(udp_rx),
                 .dns_relays = nullptr};
  stack.dns_relays = std::make_shared<dns::QuestionLimit>(stack.settings.dns_relays);
  co_return stack;
}

asio::awaitable<Status> run_tun_stack(TunStack stack) {
  auto executor = co_await asio::this_coro::executor;
  auto writer = std::make_shared<TunUdpWriter>(stack.udp_reply_tx);
  proxy::UdpAssociationManager udp(stack.context, stack.focus, writer, executor, stack.settings.udp_time_to_live,
                                   stack.settings.udp_capacity);
  LoopState state{stack, udp, *writer};
  std::vector<asio::awaitable<Status>> loops;
  loops.push_back(read_loop(state));
  loops.push_back(drain_loop(*stack.adapter, stack.dns_answer_rx));
  loops.push_back(drain_loop(*stack.adapter, stack.udp_reply_rx));
  loops.push_back(udp.run_expiry());
  loops.push_back(udp.run_keep_alive());
  auto all = runtime::first_of(std::move(loops));
  auto outcome = co_await std::move(all);
  co_return outcome.status;
}

}  // namespace kelvra::tun
