// UDP associations: one task per local client address that relays its datagrams by rule
// (refused, direct, or through the focus outbound) and hands answers back through the
// inbound's writer. Idle associations expire; answers keep an association alive.
//
// The manager belongs to one owner task and is used from it only. Each association runs on
// a strand of its own (made over the executor's inner executor when the owner hands in its
// strand), so associations proceed side by side; the loops that receive answers run on the
// association's strand beside it and end with it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/udp.hpp>

#include "core/common/lru_table.hpp"
#include "core/proxy/udp/udp_inbound_writer.hpp"
#include "core/routing/context.hpp"
#include "core/runtime/task.hpp"

namespace kelvra::proxy {

class FocusSlot;

struct UdpEndpointHash {
  std::size_t operator()(const boost::asio::ip::udp::endpoint& e) const;
};

// Client addresses whose answers arrived: the owner refreshes their associations.
using KeepAliveChannel =
    boost::asio::experimental::concurrent_channel<void(boost::system::error_code, boost::asio::ip::udp::endpoint)>;

class UdpAssociationManager {
 public:
  static constexpr std::size_t kQueueLength = 256;
  static constexpr std::size_t kKeepAliveQueue = 64;
  // The table's size when the owner sets no capacity: more client sockets than one
  // inbound meets.
  static constexpr std::size_t kUnlimited = 1 << 16;

  UdpAssociationManager(std::shared_ptr<const routing::AppContext> context, std::shared_ptr<const FocusSlot> focus,
                        std::shared_ptr<UdpInboundWriter> writer, boost::asio::any_io_executor executor,
                        std::optional<std::chrono::seconds> time_to_live, std::optional<std::size_t> capacity,
                        LruTable<int, int>::NowFunction now = {});
  ~UdpAssociationManager();

  // Queues one datagram for `client`'s association, creating it first. Never waits; a
  // full queue drops the datagram with "udp relay channel full".
  Status send_to(const boost::asio::ip::udp::endpoint& client, Address target, std::vector<std::uint8_t> payload);
  void keep_alive(const boost::asio::ip::udp::endpoint& client);
  void cleanup_expired();
  // Ends every association whose client address `gone` names.
  void remove_clients(const std::function<bool(const boost::asio::ip::address&)>& gone);

  // The owner's side loops, run beside its receive loop until cancelled: expired
  // associations are ended once per time-to-live, and clients that got an answer are
  // kept alive.
  boost::asio::awaitable<Status> run_expiry();
  boost::asio::awaitable<Status> run_keep_alive();

  std::chrono::seconds time_to_live() const { return time_to_live_; }
  KeepAliveChannel& keepalive_channel() { return *keepalive_; }
  std::size_t size() const { return table_.size(); }
  bool has(const boost::asio::ip::udp::endpoint& client) const { return table_.contains(client); }

 private:
  struct Association;
  std::shared_ptr<const routing::AppContext> context_;
  std::shared_ptr<const FocusSlot> focus_;
  std::shared_ptr<UdpInboundWriter> writer_;
  boost::asio::any_io_executor executor_;
  std::chrono::seconds time_to_live_;
  std::shared_ptr<KeepAliveChannel> keepalive_;
  LruTable<boost::asio::ip::udp::endpoint, std::shared_ptr<Association>, UdpEndpointHash> table_;
};

}  // namespace kelvra::proxy
