// A small engine context for tests: no rules, no name servers, the given proxy mode.
#pragma once

#include <memory>

#include "core/routing/context.hpp"

namespace kelvra::test {

inline std::shared_ptr<routing::AppContext> make_test_context(std::int8_t proxy_mode) {
  auto context = std::make_shared<routing::AppContext>();
  rules::RuleTables tables;
  tables.freeze();
  context->rules = std::make_shared<rules::RuleSet>(std::move(tables), std::nullopt);
  context->dns = std::make_shared<net::DnsContext>();
  context->fake_dns = routing::FakeDns::create().value();
  context->flow = std::make_shared<routing::FlowCounter>();
  config::ControlPanel panel;
  panel.proxy_mode = proxy_mode;
  context->control = std::make_shared<routing::ControlFlags>(panel);
  return context;
}

}  // namespace kelvra::test
