// The flow tick of an engine run: every period it shows the interface the traffic
// totals, ends the run when the user's quota is used up, and has the account link
// report the traffic. It ends the run (returns) in two cases only: exactly no quota
// left (a negative sum of the counters is quota left), or a
// trace report answered "Terminal". Otherwise it runs until it is aborted.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "core/account/flow_handler.hpp"
#include "core/common/error.hpp"
#include "core/proxy/engine_output.hpp"
#include "core/routing/flow_counter.hpp"

namespace kelvra::engine {

// Completes at each tick.
using NextTick = std::function<boost::asio::awaitable<void>()>;

// Ticks of an IntervalTicker on the caller's executor: the first at once, then one
// per period from the start; ticks missed during a stall follow at once, none skipped.
NextTick interval_ticks(std::chrono::steady_clock::duration period);

inline constexpr std::chrono::seconds kFlowTickPeriod{10};

struct FlowTick {
  std::int64_t line_id = 0;
  bool shared_line = false;  // the outbound's type was "share": the quota is shown every tick
  // The context's totals since it was built (never reset between runs).
  std::shared_ptr<const routing::FlowCounter> counter;
  std::shared_ptr<account::FlowHandler> flow_handler;
  std::shared_ptr<proxy::EngineOutput> output;
  NextTick next_tick = interval_ticks(kFlowTickPeriod);
};

// Never fails; succeeds when it ends the run. Event sends are awaited one by one and
// their outcome is not looked at.
boost::asio::awaitable<Status> flow_tick_task(FlowTick tick);

}  // namespace kelvra::engine
