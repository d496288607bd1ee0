// TUN-mode TCP: the inner listener on the adapter's address that the system's own TCP
// stack delivers every captured connection to, and the connections it accepts, each
// connected by rule to the destination its application asked for.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>

#include "core/common/address.hpp"
#include "core/inbound/tun/nat_table.hpp"
#include "core/net/tcp_listener.hpp"
#include "core/proxy/target_connector.hpp"
#include "core/routing/fake_dns.hpp"
#include "core/runtime/task.hpp"

namespace kelvra::tun {

struct TunTcpSettings {
  boost::asio::ip::address adapter_address;
  std::uint8_t prefix_length = 24;
  std::string device_name;  // the listener takes only what comes through this device
  net::AcceptOpts accept_options;
  NatLimits limits;
  int bind_attempts = 10;
  std::chrono::steady_clock::duration bind_retry_pause = std::chrono::seconds(2);
};

struct TunTcp {
  std::shared_ptr<NatTable> nat;
  SocketAddress listener_addr;
  runtime::TaskHandle accept_loop;  // stops the accept loop when dropped
};

// Makes the translation table, binds the inner listener (retrying, then "bind tun
// inner tcp socket failed") and starts the accept loop.
boost::asio::awaitable<Result<TunTcp>> start_tun_tcp(TunTcpSettings settings,
                                                     std::shared_ptr<routing::FakeDns> fake_dns,
                                                     std::shared_ptr<proxy::TargetConnector> connector);

// Accepts forever; a peer the table does not know is closed at once.
boost::asio::awaitable<void> tun_tcp_accept_loop(net::TcpListener listener, std::shared_ptr<NatTable> nat,
                                                 std::shared_ptr<routing::FakeDns> fake_dns,
                                                 std::shared_ptr<proxy::TargetConnector> connector);

// One accepted connection: its target, the connect by rule and the relay. The flow
// counts as closed in the table when this ends.
boost::asio::awaitable<void> handle_tun_tcp_connection(boost::asio::ip::tcp::socket client, SocketAddress peer,
                                                       SocketAddress requested, std::shared_ptr<NatTable> nat,
                                                       std::shared_ptr<routing::FakeDns> fake_dns,
                                                       std::shared_ptr<proxy::TargetConnector> connector);

}  // namespace kelvra::tun
