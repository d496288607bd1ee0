// DNS through the adapter: a query sent to the adapter's DNS address is relayed, as
// bytes, to the engine's own DNS server on loopback, and the server's reply goes back
// to the application as a packet from the adapter's DNS address.
//
// Every query is a task of its own with its own time limit, so a question that gets
// no answer costs that question alone; when the relay fails or the limit passes the
// application gets a "not implemented" answer to its query.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

#include "core/common/address.hpp"
#include "core/inbound/tun/reply_packets.hpp"
#include "core/net/socket_options.hpp"

namespace kelvra::tun {

struct TunDnsRoute {
  SocketAddress dns_addr;           // the adapter's DNS address, source of the answers
  SocketAddress local_dns_addr;     // the engine's DNS server
  net::ConnectOpts socket_options;  // for the relay sockets (never pinned: loopback)
  std::chrono::steady_clock::duration limit = std::chrono::seconds(10);
};

// Sends `query` from `socket` to the server and queues the first reply that comes from
// it (other senders are ignored) as an answer packet to `client`.
boost::asio::awaitable<Status> tun_dns_dispatch_task(boost::asio::ip::udp::socket socket,
                                                     std::vector<std::uint8_t> query,
                                                     boost::asio::ip::udp::endpoint local_dns_addr,
                                                     SocketAddress client, SocketAddress dns_addr, PacketSender tun_tx);

// The refusal of one query ("not implemented", the query's first question), queued at
// once; a query that does not decode gets nothing.
boost::asio::awaitable<void> refuse_tun_dns_query(const TunDnsRoute& route, const SocketAddress& client,
                                                  std::span<const std::uint8_t> query, const PacketSender& tun_tx);

// One query from `client`: binds a relay socket on 127.0.0.1, runs the dispatch under
// the route's limit, and answers with the refusal when it fails. Never fails itself.
boost::asio::awaitable<void> forward_tun_dns_query(TunDnsRoute route, SocketAddress client,
                                                   std::vector<std::uint8_t> query, PacketSender tun_tx);

}  // namespace kelvra::tun
