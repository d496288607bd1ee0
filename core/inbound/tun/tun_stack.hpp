// TUN mode's packet loop: every IP packet the system routes into the virtual adapter
// is read here. TCP segments are translated towards the inner listener and back; UDP
// datagrams go to the UDP associations (a fake destination as its name); DNS queries to
// the adapter's DNS address go to the engine's own DNS server, each in a task of its
// own, a bounded number at once (the others are refused at once; a DNS response sent
// to that address is dropped). Answers come back as finished packets through two queues.
//
// A packet that cannot be parsed, or that the TUN path does not carry, is dropped;
// only a failure to read from (or to write a translated segment into) the adapter
// ends the loop.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "core/inbound/dns/question_limit.hpp"
#include "core/inbound/tun/ip_packet.hpp"
#include "core/inbound/tun/reply_packets.hpp"
#include "core/inbound/tun/tun_dns_relay.hpp"
#include "core/inbound/tun/tun_tcp.hpp"
#include "core/routing/context.hpp"
#include "platform/tun_device.hpp"

namespace kelvra::proxy {
class FocusSlot;
}

namespace kelvra::tun {

struct TunStackSettings {
  TunTcpSettings tcp;
  SocketAddress dns_addr;        // "10.10.0.2:53"
  SocketAddress local_dns_addr;  // "127.0.0.1:1053"
  std::chrono::seconds udp_time_to_live{300};
  // Client sockets with an association at once; a new one beyond it ends the least
  // recently used association.
  std::size_t udp_capacity = 512;
  std::chrono::steady_clock::duration dns_limit = std::chrono::seconds(10);
  // DNS queries relayed at once; each further query is refused at once.
  std::size_t dns_relays = 64;
  // How often the translation table drops flows whose time is up.
  std::chrono::steady_clock::duration nat_sweep = std::chrono::seconds(5);
};

struct TunStack {
  std::shared_ptr<platform::PacketDevice> adapter;
  TunStackSettings settings;
  TunTcp tcp;
  std::shared_ptr<const routing::AppContext> context;
  std::shared_ptr<const proxy::FocusSlot> focus;
  PacketSender dns_answer_tx;
  PacketReceiver dns_answer_rx;
  PacketSender udp_reply_tx;
  PacketReceiver udp_reply_rx;
  std::shared_ptr<dns::QuestionLimit> dns_relays;  // relays in flight, shared with their tasks
};

// Binds the inner listener, starts its accept loop and makes the reply queues. Errors:
// "tun network doesn't have enough free addresses", "bind tun inner tcp socket failed".
boost::asio::awaitable<Result<TunStack>> setup_tun_stack(std::shared_ptr<platform::PacketDevice> adapter,
                                                         TunStackSettings settings,
                                                         std::shared_ptr<const routing::AppContext> context,
                                                         std::shared_ptr<const proxy::FocusSlot> focus,
                                                         std::shared_ptr<proxy::TargetConnector> connector);

// What the packet parser needs of the adapter's note on a packet: where its transport
// checksum was left unfinished, if it was.
std::optional<PartialChecksum> partial_checksum(const platform::PacketOffload& offload);

// Runs the loop until the adapter fails; returns that failure.
boost::asio::awaitable<Status> run_tun_stack(TunStack stack);

}  // namespace kelvra::tun
