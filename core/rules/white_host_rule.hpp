// White hosts: destinations that always go direct, written as URLs in the configuration.
//
// An entry is an absolute URL with a host; the destination is that host with the URL's port,
// or the scheme's default port ("http" and "ws" 80, "https" and "wss" 443, "ftp" 21, any other
// scheme 80). A domain host is kept lower-cased, and destinations are lower-cased before the
// test, so letter case never matters. Entries without a scheme or a usable host, and entries
// whose host is an IPv6 address, are skipped.
#pragma once

#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/common/address.hpp"
#include "core/rules/address_hash.hpp"

namespace kelvra::rules {

// The destination an entry stands for; nothing for an entry that is skipped.
std::optional<Address> parse_white_host(std::string_view url);

class WhiteHosts {
 public:
  explicit WhiteHosts(const std::vector<std::string>& urls);

  // Same kind, same IP address or host name (ignoring case), same port.
  bool contains(const Address& target) const;
  [[nodiscard]] std::size_t size() const noexcept { return hosts_.size(); }

 private:
  std::unordered_set<Address, AddressHash> hosts_;
};

}  // namespace kelvra::rules
