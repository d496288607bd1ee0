// Fake addresses handed out for domain names, and the way back from an address to its name.
//
// Each domain that asks gets an address of the IPv4 pool (198.18.0.1 to 198.18.255.254,
// handed out in ascending order and wrapping around). Domain and address are bound together
// in one table under one lock, so both directions always agree:
// - a use from either side (the DNS answer or the reverse lookup) renews the binding;
// - a binding ends as a whole, when it was not used for the lifetime (3600 s) or when it is
//   the least recently used of a full table (10240 bindings);
// - the cursor skips addresses that are still bound, so a wrapped pool never hands a live
//   address to another domain.
// Domain texts are compared byte for byte; callers pass the name without its final dot.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <boost/asio/ip/address.hpp>

#include "core/common/error.hpp"
#include "core/common/lru_table.hpp"
#include "core/rules/cidr_rule.hpp"

namespace kelvra::routing {

enum class FakeDnsErrorKind : std::uint8_t {
  CidrConfig,   // "fake dns ip cidr config failed"
  AllocFailed,  // "fake dns do alloc ip failed"
};
Error make_error(FakeDnsErrorKind kind);

struct FakeDnsOptions {
  std::string ipv4_network = "198.18.1.1/16";
  std::string ipv6_network = "fc00::/8";
  std::size_t capacity = 10240;
  std::chrono::steady_clock::duration lifetime = std::chrono::seconds(3600);
  // Empty: the steady clock.
  std::function<std::chrono::steady_clock::time_point()> now;
};

class FakeDns {
 public:
  // Fails with "fake dns ip cidr config failed" when a network text does not parse.
  static Result<std::shared_ptr<FakeDns>> create(FakeDnsOptions options = {});

  // The address bound to `domain`, renewed; or the next free pool address, bound now.
  // "fake dns do alloc ip failed" when every pool address is bound.
  Result<boost::asio::ip::address> address_for(std::string_view domain);

  // The domain bound to `address`, renewed; nothing when none is.
  std::optional<std::string> domain_for(const boost::asio::ip::address& address);

  // The two fake networks as configured, for membership tests; fixed for the object's life.
  [[nodiscard]] const rules::Ipv4Network& ipv4_net() const noexcept { return ipv4_net_; }
  [[nodiscard]] const rules::Ipv6Network& ipv6_net() const noexcept { return ipv6_net_; }
  bool is_fake_address(const boost::asio::ip::address& address) const;

  // Number of live bindings (expired ones purged first).
  std::size_t size();

 private:
  // The host addresses of a network (network and broadcast addresses excluded), handed out
  // in ascending order from a cursor that wraps.
  struct Ipv4Cursor {
    std::uint32_t first = 1;
    std::uint32_t last = 0;  // first > last: empty
    std::uint32_t next = 1;
    [[nodiscard]] std::uint64_t size() const { return first > last ? 0 : std::uint64_t{last} - first + 1; }
    std::uint32_t take();
  };

  FakeDns(rules::Ipv4Network ipv4, rules::Ipv6Network ipv6, const FakeDnsOptions& options);

  std::optional<boost::asio::ip::address> next_free_address();

  const rules::Ipv4Network ipv4_net_;
  const rules::Ipv6Network ipv6_net_;
  std::mutex mutex_;
  Ipv4Cursor cursor_;
  LruTable<std::string, boost::asio::ip::address> by_domain_;
  std::unordered_map<boost::asio::ip::address, std::string> by_address_;
};

}  // namespace kelvra::routing
