/*
 * Assembles the request handler of the local DNS server from its settings and the engine's parts.
 * Two small adapters put the rule set and the fake-address pool behind the interfaces the
 * strategies use, and the resolver shares ownership of them. Only an unknown strategy makes the
 * build fail; a proxy address that cannot be used is replaced by the default.
 */
#include "core/inbound/dns/build_dns_resolver.hpp"

#include "core/dns/build_resolver.hpp"

namespace kelvra::dns {

namespace {

class RuleSetRouting final : public Routing {
 public:
  explicit RuleSetRouting(std::shared_ptr<rules::RuleSet> rules) : rules_(std::move(rules)) {}

  std::optional<rules::RulePolicy> match_name(std::string_view name) const override {
    return rules_->match_dns_name_rules(name);
  }
  std::optional<rules::RulePolicy> address_verdict(const boost::asio::ip::address& ip) const override {
    // Network rules come first, so a rule for an address decides even when GeoIP places it in
    // "cn". The reader is checked before the lookup, and without one only the rules count.
    if (auto policy = rules_->tables().networks.match(ip)) return policy;
    if (rules_->has_geoip_reader() && rules_->is_cn_address(ip)) return rules::RulePolicy::Direct;
    return std::nullopt;
  }

 private:
  std::shared_ptr<rules::RuleSet> rules_;
};

class FakeDnsAddresses final : public FakeAddresses {
 public:
  explicit FakeDnsAddresses(std::shared_ptr<routing::FakeDns> pool) : pool_(std::move(pool)) {}
  Result<boost::asio::ip::address> address_for(std::string_view domain) override { return pool_->address_for(domain); }

 private:
  std::shared_ptr<routing::FakeDns> pool_;
};

}  // namespace

// A missing rule set gives a null pointer instead of an adapter, since the adapter uses its rules
// without checking them.
std::shared_ptr<const Routing> rule_set_routing(std::shared_ptr<rules::RuleSet> rules) {
  if (!rules) return nullptr;
  return std::make_shared<RuleSetRouting>(std::move(rules));
}

std::shared_ptr<FakeAddresses> fake_dns_addresses(std::shared_ptr<routing::FakeDns> fake_dns) {
  // As with the rules, no pool means no adapter, because address_for would go through a null
  // pointer.
  if (!fake_dns) return nullptr;
  return std::make_shared<FakeDnsAddresses>(std::move(fake_dns));
}

Result<std::shared_ptr<const DnsResolver>> build_dns_resolver(const config::LocalDns& settings,
                                                              const boost::asio::any_io_executor& executor,
                                                              LocalDnsParts parts) {
  auto strategy = parse_dns_strategy(settings.strategy);
  // Checked before anything is moved out of parts or created.
  if (!strategy) return fail(make_error(LocalDnsErrorKind::UnsupportedStrategy));
  auto resolver = std::make_shared<DnsResolver>();
  resolver->strategy = *strategy;
  // A "direct_dns" text is the only name server of direct answers: one that names no usable
  // server leaves the resolver without any (each direct question then fails), never a
  // resolver the user did not name. Only an absent setting takes the public stand-in.
  resolver->direct = build_resolver({settings.direct_dns.value_or(kDefaultDirectDns)}, parts.connect);
  resolver->routing = rule_set_routing(std::move(parts.rules));
  resolver->fake = fake_dns_addresses(std::move(parts.fake_dns));
  auto proxy_dns = settings.proxy_dns ? parse_proxy_dns_address(*settings.proxy_dns) : std::nullopt;
  // An absent setting and an unreadable one both arrive here empty and get the same default. The
  // dereference below relies on that default being parseable.
  if (!proxy_dns) proxy_dns = parse_proxy_dns_address(kDefaultProxyDns);
  resolver->upstream = std::make_shared<Upstream>(executor, *proxy_dns, std::move(parts.open_proxy_path));
  // Handed out as const: the fields are filled in here and not reassigned through this pointer
  // afterwards.
  return std::shared_ptr<const DnsResolver>(std::move(resolver));
}

}  // namespace kelvra::dns
