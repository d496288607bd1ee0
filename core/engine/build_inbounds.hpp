// The build of one run's inbounds: listeners, sockets and servers, from the start's
// inbound list, in list order. A later entry of a kind already built replaces the
// earlier one; a failure drops everything built so far.
#pragma once

#include <memory>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/inbound/inbound.hpp"
#include "core/inbound/inbound_server.hpp"
#include "core/proxy/focus_slot.hpp"

namespace kelvra::routing {
struct AppContext;
}

namespace kelvra::engine {

// Failures are InboundError values: ConfigErr, TunErr, NotSupportProtocol or Io.
boost::asio::awaitable<Result<inbound::BuiltInbounds>> build_inbounds(std::vector<inbound::Inbound> inbounds,
                                                                      std::shared_ptr<routing::AppContext> context,
                                                                      std::shared_ptr<proxy::FocusSlot> focus);

}  // namespace kelvra::engine
