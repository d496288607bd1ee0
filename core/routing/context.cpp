/*
 * Assembles the state an engine's tasks share from the configuration. Name-server texts are
 * gathered and stripped of repeats, the secure and the bare resolver are built from them with the
 * outbound socket options, and the fake-address table, traffic totals and rules are added.
 * Creating the table or loading the rules can fail; that error is returned at once and the
 * half-filled context is dropped.
 */
#include "core/routing/context.hpp"

#include <algorithm>

#include "core/dns/build_resolver.hpp"
#include "core/rules/rule_loader.hpp"

namespace kelvra::routing {

SocketOptions default_socket_options(std::uint32_t interface_index) {
  SocketOptions options;
  options.connect.interface_index = interface_index;
  options.accept.keepalive = std::chrono::seconds(15);
  return options;
}

std::shared_ptr<net::HostResolver> build_engine_resolver(const std::vector<std::string>& name_servers,
                                                         const net::ConnectOpts& options) {
  return dns::build_resolver(name_servers, options);
}

NameServerTexts collect_name_servers(const config::Dns& dns) {
  NameServerTexts texts;
  // Keeps the first occurrence, so the setting's text stays ahead of the platform's: "a" then "b"
  // gives a, b, while "a" twice gives one entry.
  auto add_once = [](std::vector<std::string>& list, const std::string& text) {
    if (std::ranges::find(list, text) == list.end()) list.push_back(text);
  };
  if (dns.setting) {
    add_once(texts.secure, dns.setting->secure);
    add_once(texts.bare, dns.setting->bare);
  }
  add_once(texts.secure, dns.platform.secure);
  add_once(texts.bare, dns.platform.bare);
  return texts;
}

Result<std::shared_ptr<AppContext>> build_app_context(const SocketOptions& options, const std::filesystem::path& rpath,
                                                      const config::Config& document,
                                                      const ResolverBuilder& build_resolver) {
  auto context = std::make_shared<AppContext>();
  context->options = options;
  context->control = std::make_shared<ControlFlags>(document.ctl);

  context->dns = std::make_shared<net::DnsContext>();
  const NameServerTexts texts = collect_name_servers(document.dns);
  context->dns->secure = build_resolver(texts.secure, options.connect);
  context->dns->bare = build_resolver(texts.bare, options.connect);
  context->local_dns = document.dns.local_dns;

  // Made with the default options: the networks, capacity and lifetime do not come from
  // `document`.
  auto fake_dns = FakeDns::create();
  if (!fake_dns) return fail(std::move(fake_dns.error()));
  context->fake_dns = std::move(*fake_dns);

  context->flow = std::make_shared<FlowCounter>();

  auto rules = rules::load_rule_set(document.acl, rpath);
  if (!rules) return fail(std::move(rules.error()));
  context->rules = std::move(*rules);
  return context;
}

}  // namespace kelvra::routing
