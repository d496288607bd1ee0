// IP-CIDR rules: IPv4 and IPv6 networks, scanned in a fixed order.
//
// A network keeps its address as written (host bits not cleared); it contains every address
// from the written address with the host bits cleared up to the same with the host bits set.
// Each family's list is ordered by (address, prefix length) and holds one entry per pair; a
// repeated pair takes the later policy. A match takes the first containing entry in list
// order, so a wider network written with a lower address wins over a narrower one.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "core/rules/rule_policy.hpp"

namespace kelvra::rules {

// An address as big-endian bytes and a prefix length in bits.
template <std::size_t Bytes>
struct IpNetworkOf {
  std::array<std::uint8_t, Bytes> address{};
  std::uint8_t prefix = 0;

  bool contains(const std::array<std::uint8_t, Bytes>& candidate) const noexcept;
  friend auto operator<=>(const IpNetworkOf&, const IpNetworkOf&) = default;
};
using Ipv4Network = IpNetworkOf<4>;
using Ipv6Network = IpNetworkOf<16>;
using IpNetwork = std::variant<Ipv4Network, Ipv6Network>;

// Reads the whole text as "a.b.c.d/n" (n of one or two digits, at most 32), or else as an
// IPv6 address with "/n" (at most 128). No blanks, no zone, nothing left over.
std::optional<IpNetwork> parse_ip_network(std::string_view text);

template <std::size_t Bytes>
struct CidrEntry {
  IpNetworkOf<Bytes> network;
  RulePolicy policy;
};

class CidrRules {
 public:
  void add(const IpNetwork& network, RulePolicy policy);

  // Turns the stores into the ordered lists that `match` walks.
  void freeze();

  // IPv4 addresses against the IPv4 list, IPv6 ones (IPv4-mapped too) against the IPv6 list.
  std::optional<RulePolicy> match(const boost::asio::ip::address& address) const;

  [[nodiscard]] const std::vector<CidrEntry<4>>& ipv4() const noexcept { return ipv4_; }
  [[nodiscard]] const std::vector<CidrEntry<16>>& ipv6() const noexcept { return ipv6_; }

 private:
  std::map<Ipv4Network, RulePolicy> ipv4_store_;
  std::map<Ipv6Network, RulePolicy> ipv6_store_;
  std::vector<CidrEntry<4>> ipv4_;
  std::vector<CidrEntry<16>> ipv6_;
};

}  // namespace kelvra::rules
