/*
 * Binds domain names to addresses of an IPv4 pool and finds the name again from the address.
 * `by_domain_` decides how long a binding lives; `by_address_` mirrors it, filled by `address_for`
 * and emptied by the table's removal observer. Lookups in both directions and the size run under
 * `mutex_`, while the membership test reads constant networks without it.
 */
#include "core/routing/fake_dns.hpp"

#include <boost/asio/ip/address_v4.hpp>

namespace kelvra::routing {

Error make_error(FakeDnsErrorKind kind) {
  switch (kind) {
    case FakeDnsErrorKind::CidrConfig: return Error(kind, "fake dns ip cidr config failed");
    case FakeDnsErrorKind::AllocFailed: return Error(kind, "fake dns do alloc ip failed");
  }
  return Error(kind, "fake dns do alloc ip failed");
}

namespace {

std::uint32_t to_number(const std::array<std::uint8_t, 4>& bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
         std::uint32_t{bytes[3]};
}

}  // namespace

std::uint32_t FakeDns::Ipv4Cursor::take() {
  if (next < first || next > last) next = first;
  return next++;
}

Result<std::shared_ptr<FakeDns>> FakeDns::create(FakeDnsOptions options) {
  auto ipv4 = rules::parse_ip_network(options.ipv4_network);
  auto ipv6 = rules::parse_ip_network(options.ipv6_network);
  // A valid network of the wrong family fails too, such as IPv4 text in the IPv6 slot.
  if (!ipv4 || !ipv6 || !std::holds_alternative<rules::Ipv4Network>(*ipv4) ||
      !std::holds_alternative<rules::Ipv6Network>(*ipv6))
    return fail(make_error(FakeDnsErrorKind::CidrConfig));
  return std::shared_ptr<FakeDns>(
      new FakeDns(std::get<rules::Ipv4Network>(*ipv4), std::get<rules::Ipv6Network>(*ipv6), options));
}

FakeDns::FakeDns(rules::Ipv4Network ipv4, rules::Ipv6Network ipv6, const FakeDnsOptions& options)
    : ipv4_net_(ipv4), ipv6_net_(ipv6), by_domain_(options.capacity, options.lifetime, options.now) {
  const std::uint32_t host_mask = ipv4.prefix >= 32 ? 0 : (0xFFFFFFFFu >> ipv4.prefix);
  const std::uint32_t network = to_number(ipv4.address) & ~host_mask;
  // Without the network and the broadcast address; a /31 or /32 leaves nothing.
  cursor_.first = network + 1;
  cursor_.last = (network | host_mask) - 1;
  if (host_mask < 2) cursor_ = Ipv4Cursor{1, 0, 1};
  cursor_.next = cursor_.first;
  by_address_.reserve(options.capacity);
  // Runs inside table calls made under `mutex_`, so it must not lock that mutex again.
  by_domain_.set_removal_observer(
      [this](const std::string&, const boost::asio::ip::address& address, LruRemoval) { by_address_.erase(address); });
}

std::optional<boost::asio::ip::address> FakeDns::next_free_address() {
  // One full round at most; an empty cursor has size 0, so `take` is not called on it.
  for (std::uint64_t tried = 0; tried < cursor_.size(); ++tried) {
    const boost::asio::ip::address candidate = boost::asio::ip::address_v4(cursor_.take());
    if (!by_address_.contains(candidate)) return candidate;
  }
  return std::nullopt;
}

Result<boost::asio::ip::address> FakeDns::address_for(std::string_view domain) {
  // The lookup's key is built in storage kept by the thread: a bound domain costs no allocation.
  thread_local std::string key;
  key.assign(domain);
  std::lock_guard lock(mutex_);
  if (const auto* bound = by_domain_.get(key)) return *bound;
  // Chosen before the insert below can evict, so the new domain does not get the address which
  // that eviction frees.
  auto address = next_free_address();
  if (!address) return fail(make_error(FakeDnsErrorKind::AllocFailed));
  // A full table evicts its oldest binding here; the observer unbinds that address.
  if (by_domain_.insert(key, *address) == nullptr) return *address;  // a table of capacity 0
  by_address_.insert_or_assign(*address, key);
  return *address;
}

std::optional<std::string> FakeDns::domain_for(const boost::asio::ip::address& address) {
  std::lock_guard lock(mutex_);
  // Expired bindings leave `by_address_` through the observer here; otherwise the find below could
  // return a dead one.
  by_domain_.purge_expired();
  auto found = by_address_.find(address);
  if (found == by_address_.end()) return std::nullopt;
  by_domain_.get(found->second);  // renews the binding for both directions
  return found->second;
}

bool FakeDns::is_fake_address(const boost::asio::ip::address& address) const {
  if (address.is_v4()) return ipv4_net_.contains(address.to_v4().to_bytes());
  return ipv6_net_.contains(address.to_v6().to_bytes());
}

std::size_t FakeDns::size() {
  std::lock_guard lock(mutex_);
  by_domain_.purge_expired();
  return by_domain_.size();
}

}  // namespace kelvra::routing
