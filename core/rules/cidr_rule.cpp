#include "core/rules/cidr_rule.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <string>

namespace kelvra::rules {

template <std::size_t Bytes>
bool IpNetworkOf<Bytes>::contains(const std::array<std::uint8_t, Bytes>& candidate) const noexcept {
  unsigned bits = std::min<unsigned>(prefix, Bytes * 8);
  for (std::size_t i = 0; bits > 0; ++i) {
    const unsigned take = std::min(bits, 8u);
    const auto mask = static_cast<std::uint8_t>(0xFFu << (8 - take));
    if ((address[i] & mask) != (candidate[i] & mask)) return false;
    bits -= take;
  }
  return true;
}

template struct IpNetworkOf<4>;
template struct IpNetworkOf<16>;

namespace {

std::optional<unsigned> parse_prefix(std::string_view digits, std::size_t max_digits, unsigned max_value) {
  if (digits.empty() || digits.size() > max_digits) return std::nullopt;
  unsigned value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > max_value) return std::nullopt;
  return value;
}

template <std::size_t Bytes>
std::optional<IpNetworkOf<Bytes>> parse_family(std::string_view text, int family, std::size_t max_digits) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto prefix = parse_prefix(text.substr(slash + 1), max_digits, Bytes * 8);
  if (!prefix) return std::nullopt;
  IpNetworkOf<Bytes> network;
  const std::string address(text.substr(0, slash));
  if (::inet_pton(family, address.c_str(), network.address.data()) != 1) return std::nullopt;
  network.prefix = static_cast<std::uint8_t>(*prefix);
  return network;
}

}  // namespace

std::optional<IpNetwork> parse_ip_network(std::string_view text) {
  if (auto v4 = parse_family<4>(text, AF_INET, 2)) return IpNetwork{*v4};
  if (auto v6 = parse_family<16>(text, AF_INET6, 3)) return IpNetwork{*v6};
  return std::nullopt;
}

void CidrRules::add(const IpNetwork& network, RulePolicy policy) {
  std::visit(
      [&](const auto& net) {
        if constexpr (sizeof(net.address) == 4) ipv4_store_.insert_or_assign(net, policy);
        else ipv6_store_.insert_or_assign(net, policy);
      },
      network);
}

namespace {
template <std::size_t Bytes>
void freeze_into(std::map<IpNetworkOf<Bytes>, RulePolicy>& store, std::vector<CidrEntry<Bytes>>& list) {
  for (const auto& [network, policy] : store) list.push_back(CidrEntry<Bytes>{network, policy});
  store.clear();
}

template <std::size_t Bytes>
std::optional<RulePolicy> first_containing(const std::vector<CidrEntry<Bytes>>& list,
                                           const std::array<std::uint8_t, Bytes>& address) {
  for (const auto& entry : list)
    if (entry.network.contains(address)) return entry.policy;
  return std::nullopt;
}
}  // namespace

void CidrRules::freeze() {
  freeze_into(ipv4_store_, ipv4_);
  freeze_into(ipv6_store_, ipv6_);
}

std::optional<RulePolicy> CidrRules::match(const boost::asio::ip::address& address) const {
  if (address.is_v4()) return first_containing(ipv4_, address.to_v4().to_bytes());
  return first_containing(ipv6_, address.to_v6().to_bytes());
}

}  // namespace kelvra::rules
