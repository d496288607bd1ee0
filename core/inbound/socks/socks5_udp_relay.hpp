// The SOCKS5 UDP relay of the SOCKS inbound.
//
// Only clients that hold a live UDP ASSOCIATE control connection are served (keyed by
// their IP address, so a client may send from any port); when a client's last control
// connection closes, its associations end.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/udp.hpp>

#include "core/proxy/udp/udp_inbound_writer.hpp"
#include "core/routing/context.hpp"

namespace kelvra::proxy {
class FocusSlot;
}

namespace kelvra::socks {

// The client addresses with live UDP ASSOCIATE control connections.
class UdpAssociateRegistry : public std::enable_shared_from_this<UdpAssociateRegistry> {
 public:
  explicit UdpAssociateRegistry(boost::asio::any_io_executor executor);
  // A control connection opened; the returned guard closes it.
  std::shared_ptr<void> open(const boost::asio::ip::address& client);
  bool is_open(const boost::asio::ip::address& client) const;
  // Addresses whose last control connection closed.
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code, boost::asio::ip::address)>& released() {
    return released_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<boost::asio::ip::address, int> open_;
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code, boost::asio::ip::address)> released_;
};

// Answers in SOCKS5 UDP form: 00 00 00, the source address, the payload, sent on the
// relay's socket. IPv4-mapped IPv6 sources are written as IPv4.
class Socks5UdpWriter final : public proxy::UdpInboundWriter {
 public:
  explicit Socks5UdpWriter(std::shared_ptr<boost::asio::ip::udp::socket> socket) : socket_(std::move(socket)) {}
  boost::asio::awaitable<Status> send_to(boost::asio::ip::udp::endpoint client, const Address& source,
                                         std::span<const std::uint8_t> payload) override;

 private:
  std::shared_ptr<boost::asio::ip::udp::socket> socket_;
};

struct Socks5UdpRelayConfig {
  std::shared_ptr<boost::asio::ip::udp::socket> socket;
  std::shared_ptr<const routing::AppContext> context;
  std::shared_ptr<const proxy::FocusSlot> focus;
  std::shared_ptr<UdpAssociateRegistry> registry;
  std::optional<std::size_t> capacity;
  std::optional<std::chrono::seconds> expiry;
};

// Runs until cancelled.
boost::asio::awaitable<Status> run_socks5_udp_relay(Socks5UdpRelayConfig config);

}  // namespace kelvra::socks
