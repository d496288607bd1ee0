// Stand-ins for the rules and the fake-address pool in DNS strategy tests.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/ip/network_v4.hpp>

#include "core/inbound/dns/dns_routing.hpp"

namespace kelvra::dns::test {

// Name rules by exact name, address verdicts by IPv4 network (first match wins),
// and a set of addresses that "GeoIP" places in cn.
class TableRouting final : public Routing {
 public:
  std::map<std::string, rules::RulePolicy, std::less<>> names;
  std::vector<std::pair<boost::asio::ip::network_v4, rules::RulePolicy>> networks;
  std::vector<boost::asio::ip::address> cn_addresses;

  std::optional<rules::RulePolicy> match_name(std::string_view name) const override {
    auto it = names.find(name);
    return it == names.end() ? std::nullopt : std::optional(it->second);
  }
  std::optional<rules::RulePolicy> address_verdict(const boost::asio::ip::address& ip) const override {
    for (const auto& [net, policy] : networks)
      if (ip.is_v4() && boost::asio::ip::network_v4(ip.to_v4(), 32).is_subnet_of(net)) return policy;
    for (const auto& cn : cn_addresses)
      if (cn == ip) return rules::RulePolicy::Direct;
    return std::nullopt;
  }
};

// Hands out 198.18.0.1, .2, … and keeps each name's address.
class SequentialFakeAddresses final : public FakeAddresses {
 public:
  std::map<std::string, boost::asio::ip::address, std::less<>> given;

  Result<boost::asio::ip::address> address_for(std::string_view domain) override {
    if (auto it = given.find(domain); it != given.end()) return it->second;
    auto ip = boost::asio::ip::make_address_v4((198u << 24) | (18u << 16) | static_cast<unsigned>(given.size() + 1));
    given.emplace(std::string(domain), ip);
    return boost::asio::ip::address(ip);
  }
};

}  // namespace kelvra::dns::test
