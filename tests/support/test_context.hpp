// A small engine context for tests: no rules, no name servers, the given proxy mode.
#pragma once

#include <memory>

#include "core/routing/context.hpp"

namespace kelvra::test {

inline std::shared_ptr<AppContext> make_test_context(std::int8_t proxy_mode) {
  auto context = std::make_shared<AppContext>();
  RuleTables tables;
  tables.freeze();
  context->rules = std::make_shared<RuleSet>(std::move(tables), std::nullopt);
  context->dns = std::make_shared<DnsContext>();
  context->fake_dns = FakeDns::create().value();
  context->flow = std::make_shared<FlowCounter>();
  config::ControlPanel panel;
  panel.proxy_mode = proxy_mode;
  context->control = std::make_shared<ControlFlags>(panel);
  return context;
}

}  // namespace kelvra::test
