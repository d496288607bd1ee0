// What the DNS strategies need of the engine's rules and fake-address pool.
#pragma once

#include <optional>
#include <string_view>

#include <boost/asio/ip/address.hpp>

#include "core/common/error.hpp"
#include "core/rules/rule_policy.hpp"

namespace kelvra::dns {

class Routing {
 public:
  virtual ~Routing() = default;
  // The domain rules' decision for a query name (without its final dot).
  [[nodiscard]] virtual std::optional<rules::RulePolicy> match_name(std::string_view name) const = 0;
  // The verdict on one address of a name: the first network rule that contains
  // it; else Direct when the GeoIP database places it in "cn"; else none.
  [[nodiscard]] virtual std::optional<rules::RulePolicy> address_verdict(const boost::asio::ip::address& ip) const = 0;
};

class FakeAddresses {
 public:
  virtual ~FakeAddresses() = default;
  // The fake address bound to `domain` (renewed), or a newly bound one.
  virtual Result<boost::asio::ip::address> address_for(std::string_view domain) = 0;
};

}  // namespace kelvra::dns
