// Builds the local DNS server's request handler from the `local_dns` settings
// and the engine's rules, fake-address pool and connect options.
#pragma once

#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "core/config/config.hpp"
#include "core/inbound/dns/proxy_datagram.hpp"
#include "core/inbound/dns/resolver.hpp"
#include "core/net/socket_options.hpp"
#include "core/routing/fake_dns.hpp"
#include "core/rules/rule_set.hpp"

namespace kelvra::dns {

// Stand-ins: a public resolver reached directly when "direct_dns" is absent, and one reached
// through the proxy when "proxy_dns" is absent or not an address.
inline constexpr const char* kDefaultDirectDns = "223.5.5.5";
inline constexpr const char* kDefaultProxyDns = "8.8.8.8:53";

struct LocalDnsParts {
  std::shared_ptr<rules::RuleSet> rules;  // may be null: no rule decides
  std::shared_ptr<routing::FakeDns> fake_dns;
  net::ConnectOpts connect;  // for the direct name servers' sockets
  ProxyDatagramOpener open_proxy_path;
};

// Fails with "local dns config ,not support stratagy" for an unknown strategy.
Result<std::shared_ptr<const DnsResolver>> build_dns_resolver(const config::LocalDns& settings,
                                                              const boost::asio::any_io_executor& executor,
                                                              LocalDnsParts parts);

// The engine's rules and pool behind the interfaces the strategies use.
std::shared_ptr<const Routing> rule_set_routing(std::shared_ptr<rules::RuleSet> rules);
std::shared_ptr<FakeAddresses> fake_dns_addresses(std::shared_ptr<routing::FakeDns> fake_dns);

}  // namespace kelvra::dns
