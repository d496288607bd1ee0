// The proxied UDP path of an association: an outbound datagram through the focus
// outbound, with its payload bytes counted.
#pragma once

#include <memory>
#include <span>

#include <boost/asio/awaitable.hpp>

#include "core/outbound/datagram.hpp"
#include "core/outbound/outbound_settings.hpp"
#include "core/routing/context.hpp"

namespace kelvra::proxy {

class MonSocket {
 public:
  MonSocket(outbound::OutboundDatagram datagram, std::shared_ptr<routing::FlowCounter> counter)
      : datagram_(std::move(datagram)), counter_(std::move(counter)) {}

  // Sends one datagram; uploaded grows by the whole encrypted datagram for shadowsocks, by
  // the payload for SOCKS5.
  boost::asio::awaitable<Status> send(const Address& target, std::span<const std::uint8_t> payload);
  // Receives one answer into `buf`; its payload bytes count as downloaded.
  boost::asio::awaitable<Result<shadowsocks::ReceivedDatagram>> receive(std::span<std::uint8_t> buf);

 private:
  outbound::OutboundDatagram datagram_;
  std::shared_ptr<routing::FlowCounter> counter_;
};

// Opens the proxied path for `settings`: a shadowsocks UDP session with the server, or a
// SOCKS5 UDP association, its sockets made with the context's outbound options; AnyTLS
// fails with "anytls udp not support".
boost::asio::awaitable<Result<std::shared_ptr<MonSocket>>> open_proxied_udp(const routing::AppContext& context,
                                                                            const outbound::OutboundSettings& settings);

}  // namespace kelvra::proxy
