// The engine's two host-name resolvers, shared by every task of the engine.
//
// The secure resolver answers from the configuration's `secure` name servers, the bare
// resolver from its `bare` ones. Connectors and datagram paths choose which to ask.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>

#include "core/common/error.hpp"

namespace kelvra::net {

// One caching DNS client. Implementations resolve a host name to every IPv4 and IPv6
// address of the answer, in answer order; a name that is an IP address yields itself.
class HostResolver {
 public:
  virtual ~HostResolver() = default;
  // The error is the DNS client's own failure; callers add their prefix.
  virtual boost::asio::awaitable<Result<std::vector<boost::asio::ip::address>>> lookup_ip(std::string_view host) = 0;
};

struct DnsContext {
  std::shared_ptr<HostResolver> secure;
  std::shared_ptr<HostResolver> bare;
};

// Looks `host` up on the secure resolver. Failure: the generic I/O error
// "[DNS] secure resolve <host> failed,err:<cause>", or, with no secure resolver,
// "[DNS] secure resolve call ,but not set secure resolve". `host` must outlive the call.
boost::asio::awaitable<Result<std::vector<boost::asio::ip::address>>> secure_resolve(const DnsContext& dns,
                                                                                     std::string_view host);
// The same on the bare resolver, with "[DNS] bare resolve ".
boost::asio::awaitable<Result<std::vector<boost::asio::ip::address>>> bare_resolve(const DnsContext& dns,
                                                                                   std::string_view host);

}  // namespace kelvra::net
