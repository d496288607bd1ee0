/*
 * Keeps a process-wide list of listening endpoints and tells whether a connection would come back
 * to one of them. Entries add their endpoint when built and remove it when destroyed. A query
 * first works out the address the target really reaches, then compares it with the listeners on
 * the same port. One mutex guards the list.
 */
#include "core/net/own_listeners.hpp"

#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace kelvra::net {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

struct Registry {
  std::mutex mutex;
  std::vector<tcp::endpoint> endpoints;  // one element per entry, duplicates allowed
};

Registry& registry() {
  static Registry* instance = new Registry;  // never destroyed: entries may end late
  return *instance;
}

asio::ip::address plain(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  return address;
}

// Where a connection to `address` goes: a connection to a wildcard address reaches this
// host's loopback address of its family.
asio::ip::address destination(const asio::ip::address& address) {
  const auto bare = plain(address);
  if (!bare.is_unspecified()) return bare;
  if (bare.is_v4()) return asio::ip::address_v4::loopback();
  return asio::ip::address_v6::loopback();
}

// Reads the interface list afresh on each call, so address changes are noticed. A list that cannot
// be read gives false.
bool host_address(const asio::ip::address& address) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool found = false;
  for (ifaddrs* it = list; it && !found; it = it->ifa_next) {
    // getifaddrs also lists interfaces that have no address.
    if (!it->ifa_addr) continue;
    if (it->ifa_addr->sa_family == AF_INET && address.is_v4()) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
      asio::ip::address_v4::bytes_type bytes;
      std::copy_n(reinterpret_cast<const unsigned char*>(&in->sin_addr), 4, bytes.begin());
      found = asio::ip::address_v4(bytes) == address.to_v4();
    } else if (it->ifa_addr->sa_family == AF_INET6 && address.is_v6()) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(it->ifa_addr);
      asio::ip::address_v6::bytes_type bytes;
      std::copy_n(reinterpret_cast<const unsigned char*>(&in6->sin6_addr), 16, bytes.begin());
      found = asio::ip::address_v6(bytes) == address.to_v6();
    }
  }
  freeifaddrs(list);
  return found;
}

// Expects `address` to come from destination(): unwrapped and not a wildcard.
bool reaches(const tcp::endpoint& listener, const asio::ip::address& address) {
  const auto bound = plain(listener.address());
  if (bound == address) return true;
  if (!bound.is_unspecified()) return false;
  // A wildcard IPv6 listener also takes IPv4 unless it is IPv6-only; count it as taking both.
  if (bound.is_v4() && !address.is_v4()) return false;
  return address.is_loopback() || host_address(address);
}

}  // namespace

bool is_own_listener(const tcp::endpoint& endpoint) {
  const auto address = destination(endpoint.address());
  // Matches are copied out so the lock is not held while reaches() queries the system.
  std::vector<tcp::endpoint> candidates;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    for (const auto& listener : r.endpoints)
      if (listener.port() == endpoint.port()) candidates.push_back(listener);
  }
  return std::any_of(candidates.begin(), candidates.end(),
                     [&](const tcp::endpoint& listener) { return reaches(listener, address); });
}

bool is_own_listener_port(unsigned short port) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return std::any_of(r.endpoints.begin(), r.endpoints.end(),
                     [&](const tcp::endpoint& listener) { return listener.port() == port; });
}

OwnListenerEntry::OwnListenerEntry(tcp::endpoint endpoint) : endpoint_(endpoint) {
  if (endpoint_.port() == 0) return;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.endpoints.push_back(endpoint_);
}

OwnListenerEntry::~OwnListenerEntry() {
  if (endpoint_.port() == 0) return;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // Takes out one equal element only, so another entry for the same endpoint stays registered
  // until it ends too.
  auto it = std::find(r.endpoints.begin(), r.endpoints.end(), endpoint_);
  if (it != r.endpoints.end()) r.endpoints.erase(it);
}

}  // namespace kelvra::net
