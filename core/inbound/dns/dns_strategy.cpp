/*
 * Maps a setting's text to its strategy by case-sensitive comparison: "Direct" or an empty text
 * gives no value, which build_dns_resolver reports as an error.
 */
#include "core/inbound/dns/dns_strategy.hpp"

namespace kelvra::dns {

std::optional<DnsStrategy> parse_dns_strategy(std::string_view text) noexcept {
  if (text == "china_dns") return DnsStrategy::ChinaDns;
  if (text == "fake_dns") return DnsStrategy::FakeDns;
  if (text == "direct") return DnsStrategy::Direct;
  if (text == "proxy") return DnsStrategy::Proxy;
  if (text == "auto") return DnsStrategy::Auto;
  return std::nullopt;
}

}  // namespace kelvra::dns
