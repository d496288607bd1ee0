// The engine context: everything the tasks of an engine share and that outlives one run.
//
// Built once per engine set-up by `build_app_context` and shared by reference counting;
// starting and stopping the engine keeps it, so the rules, the decision cache, the fake-address
// bindings and the traffic totals carry over from one run to the next. Everything is read-only
// once built except the decision cache and `FakeDns` (each behind its own lock), the traffic
// totals (atomic) and the proxy mode (an atomic byte).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/common/error.hpp"
#include "core/config/config.hpp"
#include "core/net/dns_context.hpp"
#include "core/net/socket_options.hpp"
#include "core/routing/fake_dns.hpp"
#include "core/routing/flow_counter.hpp"
#include "core/rules/rule_set.hpp"

namespace kelvra::routing {

struct SocketOptions {
  net::ConnectOpts connect;
  net::AcceptOpts accept;
};

// Outbound sockets pinned to `interface_index` and nothing else set; accepted connections with
// a TCP keep-alive of 15 seconds and nothing else set.
SocketOptions default_socket_options(std::uint32_t interface_index);

// The configuration's control flags. The proxy mode is replaced while the engine runs (the mode
// message) and read once per route decision.
struct ControlFlags {
  explicit ControlFlags(const config::ControlPanel& panel)
      : report_flow(panel.report_flow), report_log(panel.report_log), proxy_mode(panel.proxy_mode) {}

  const bool report_flow;
  const bool report_log;
  std::atomic<std::int8_t> proxy_mode;
};

struct AppContext {
  SocketOptions options;
  std::shared_ptr<rules::RuleSet> rules;
  std::shared_ptr<net::DnsContext> dns;
  // The local DNS server's settings and fake addresses, next to the resolvers.
  config::LocalDns local_dns;
  std::shared_ptr<FakeDns> fake_dns;
  std::shared_ptr<FlowCounter> flow;
  std::shared_ptr<ControlFlags> control;
};

// Makes one resolver from a set of name-server texts, its query sockets made with `options`.
// Texts that do not work are left out; a resolver without any answers with an error.
using ResolverBuilder = std::function<std::shared_ptr<net::HostResolver>(const std::vector<std::string>& name_servers,
                                                                         const net::ConnectOpts& options)>;

// The name-server texts of each resolver: the `setting` pair's (when present) and the
// `platform` pair's, each text once.
struct NameServerTexts {
  std::vector<std::string> secure;
  std::vector<std::string> bare;
};
NameServerTexts collect_name_servers(const config::Dns& dns);

// The engine's resolver builder: DNS clients whose sockets leave through the interface of
// `options` (loopback name servers excepted).
std::shared_ptr<net::HostResolver> build_engine_resolver(const std::vector<std::string>& name_servers,
                                                         const net::ConnectOpts& options);

// Builds the context from the configuration and the rule root (the environment's `rpath`).
// `build_resolver` makes the secure and the bare resolver; tests hand in their own. Fails
// with the `LoadAclRule` engine error "load acl rule file failed:load main rule failed!" when
// the main rule file cannot be opened.
Result<std::shared_ptr<AppContext>> build_app_context(const SocketOptions& options, const std::filesystem::path& rpath,
                                                      const config::Config& document,
                                                      const ResolverBuilder& build_resolver = build_engine_resolver);

}  // namespace kelvra::routing
