// Starting and stopping the engine; the pipe server drives these, one at a time.
//
// Errors are `SetupEnv` engine errors with the detail of the failure, or the
// `OutboundErr` error of a server link that cannot be parsed.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/account/flow_handler.hpp"
#include "core/common/error.hpp"
#include "core/config/outbound_document.hpp"
#include "core/engine/engine_run.hpp"
#include "core/inbound/inbound.hpp"
#include "core/outbound/outbound_settings.hpp"
#include "core/proxy/engine_output.hpp"

namespace kelvra::routing {
struct AppContext;
}

namespace kelvra::proxy {
class FocusSlot;
}

namespace kelvra::engine {

// True when an engine was started and not stopped since (a run that ended by itself
// still counts).
Result<bool> engine_is_running();

// Has the running engine, if any, sent its stop message, and sends `Terminal` in
// any case. Returns before the run has ended.
Status stop_engine();

// Stops an engine still running, parses the outbound's server link into the focus
// slot and starts a run with the inbound list. A link that cannot be parsed leaves
// the previous outbound in the slot and starts nothing.
Status start_engine(std::vector<inbound::Inbound> inbounds, config::Outbound outbound);

// Stops the engine and waits until its run has ended, at most `limit`: routes, DNS
// settings and ports are given back before the process ends. Call from outside the
// runtime. True when the run ended in time (or none was running).
bool stop_engine_and_wait(std::chrono::steady_clock::duration limit);

// The latency test of several outbounds, whose settings have passed through
// `transfer_link`: each link that parses is tested and reported in one `Ping` event;
// one that does not parse is reported at once with the delay -2. The tests of all calls
// share one bounded queue (`proxy::ProbeQueue`): a test the queue cannot take is
// reported at once with the delay -1.
Status ping_outbounds(std::vector<config::Outbound> outbounds);

}  // namespace kelvra::engine
