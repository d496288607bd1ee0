// The translation table of TUN-mode TCP: every captured flow gets a fake source (a
// spare address of the adapter's network and a random port) under which the inner
// listener sees it, and the table maps each side's addresses to the other's.
//
// The table is shared by the packet loop (the only writer) and the accept loop (reads
// and marks flows accepted). A short shared_mutex section guards every call; nothing
// waits while holding it.
//
// Flows leave the table by RST, by the last ACK once both directions have sent FIN, or
// by expiry: a flow never accepted by the inner listener after `unaccepted_ttl`, and a
// flow whose connection has ended after `closed_ttl`. The last removed flows stay
// findable in a small ring so that late segments are still translated; their fake
// sources are not handed out again while they are there.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "core/common/address.hpp"
#include "core/common/error.hpp"
#include "core/inbound/tun/ip_packet.hpp"
#include "core/inbound/tun/tun_error.hpp"

namespace kelvra::tun {

struct NatEntry {
  SocketAddress source;       // the application's address and port
  SocketAddress destination;  // where the application wants to go
  SocketAddress fake;         // the source the inner listener sees
  bool fin_from_source = false;
  bool fin_from_listener = false;
};

// New addresses for one translated segment.
struct Translation {
  SocketAddress source;
  SocketAddress destination;
};

struct NatLimits {
  std::size_t capacity = 65536;  // live flows at most; a SYN beyond is dropped
  std::chrono::steady_clock::duration unaccepted_ttl = std::chrono::seconds(30);
  std::chrono::steady_clock::duration closed_ttl = std::chrono::seconds(60);
};

// The fake source addresses of an adapter network: the 12th to 21st host addresses.
std::vector<boost::asio::ip::address> tun_free_addresses(const boost::asio::ip::address& adapter,
                                                         std::uint8_t prefix_length);

class NatTable {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::size_t kRecentlyRemoved = 32;
  static constexpr std::uint16_t kFirstPort = 1024;
  static constexpr std::uint32_t kPortCount = 64511;

  // Fails with "tun network doesn't have enough free addresses" for an empty list.
  static Result<std::shared_ptr<NatTable>> create(std::vector<boost::asio::ip::address> free_addresses,
                                                  NatLimits limits = {}, Clock clock = {});

  // The new addresses of a TCP segment from `source` to `destination` with `flags`, or
  // nothing to drop it. `listener` is the inner listener's address.
  std::optional<Translation> translate(const SocketAddress& source, const SocketAddress& destination, TcpFlags flags,
                                       const SocketAddress& listener);

  // The flow under a fake source: live flows first, then the recently removed ones.
  std::optional<NatEntry> find(const SocketAddress& fake) const;
  // find(), and the flow counts as accepted: it no longer expires unaccepted.
  std::optional<NatEntry> accept(const SocketAddress& fake);
  // The connection of a flow has ended: it expires `closed_ttl` from now.
  void mark_closed(const SocketAddress& fake);
  // Removes the flows whose time is up.
  void expire();

  std::size_t size() const;

 private:
  struct Flow {
    NatEntry entry;
    bool accepted = false;
    std::chrono::steady_clock::time_point deadline;  // of the unaccepted or closed state
    bool has_deadline = true;
  };
  struct FlowKey {
    SocketAddress source;
    SocketAddress destination;
    friend bool operator==(const FlowKey&, const FlowKey&) = default;
  };
  struct SocketHash {
    std::size_t operator()(const SocketAddress& a) const noexcept;
  };
  struct FlowHash {
    std::size_t operator()(const FlowKey& k) const noexcept;
  };

  NatTable(std::vector<boost::asio::ip::address> free_addresses, NatLimits limits, Clock clock);
  std::optional<NatEntry> find_locked(const SocketAddress& fake) const;
  const NatEntry* find_removed_flow(const FlowKey& key) const;
  bool recently_removed(const SocketAddress& fake) const;
  std::optional<SocketAddress> allocate_fake_source();
  void remove_locked(const SocketAddress& fake);

  const std::vector<boost::asio::ip::address> free_addresses_;
  const NatLimits limits_;
  const Clock clock_;
  mutable std::shared_mutex mutex_;
  std::unordered_map<SocketAddress, Flow, SocketHash> by_fake_;
  std::unordered_map<FlowKey, SocketAddress, FlowHash> by_flow_;
  std::array<NatEntry, kRecentlyRemoved> removed_{};
  std::size_t removed_oldest_ = 0;
  std::size_t removed_count_ = 0;
};

}  // namespace kelvra::tun
