// Connect by rule for the local servers: with no focus outbound nothing is connected
// (NoFocusOutbound, before any rule is asked); otherwise the route decision says
// REJECT, DIRECT or PROXY; direct connections leave through the default interface,
// proxied ones go through the focus outbound as it stood at the call and are counted.
#pragma once

#include <memory>

#include "core/proxy/focus_slot.hpp"
#include "core/proxy/target_connector.hpp"

namespace kelvra::routing {
struct AppContext;
}

namespace kelvra::proxy {

std::shared_ptr<TargetConnector> make_rule_target_connector(std::shared_ptr<routing::AppContext> context,
                                                            std::shared_ptr<FocusSlot> focus);

}  // namespace kelvra::proxy
