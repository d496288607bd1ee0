// How the local DNS server answers questions.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kelvra::dns {

enum class DnsStrategy : std::uint8_t {
  ChinaDns = 0,  // name rules, then where the name's addresses lie
  FakeDns = 1,   // fake addresses from the pool
  Direct = 2,    // the direct name servers
  Proxy = 3,     // the proxy DNS server through the focus outbound
  Auto = 4,      // name rules: proxy, direct or refuse
};

// "china_dns", "fake_dns", "direct", "proxy", "auto", matched exactly.
std::optional<DnsStrategy> parse_dns_strategy(std::string_view text) noexcept;

}  // namespace kelvra::dns
