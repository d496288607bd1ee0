// The flow tick of an engine run: every period it shows the interface the traffic
// totals, ends the run when the user's quota is used up, and has the account link
// report the traffic. It ends the run (returns) in two cases only: no quota left, or a
// trace report answered "Terminal". Otherwise it runs until it is aborted.
//
// The event sink and the traffic totals are small interfaces of their own here, so
// that the engine's event output and counters plug in without this file knowing them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "core/common/error.hpp"
#include "ffi/common/flow_handler.hpp"

namespace kelvra {

// The events the flow tick sends. Each send is awaited; its outcome is not looked at.
class FlowTickOutput {
 public:
  virtual ~FlowTickOutput() = default;
  virtual boost::asio::awaitable<void> send_flow(std::int64_t line_id, std::uint64_t rx, std::uint64_t tx) = 0;
  virtual boost::asio::awaitable<void> send_sync(account::QuotaSync sync) = 0;
  virtual boost::asio::awaitable<void> send_terminal() = 0;
};

// The context's byte totals since it was built; read downloaded first, then uploaded.
struct TrafficTotals {
  std::function<std::uint64_t()> downloaded;
  std::function<std::uint64_t()> uploaded;
};

// Completes at each tick. The first tick is immediate; later ones are due every period
// from the start; ticks that came due during a stall follow at once, none skipped.
using NextTick = std::function<boost::asio::awaitable<void>()>;
NextTick interval_ticks(std::chrono::steady_clock::duration period);

inline constexpr std::chrono::seconds kFlowTickPeriod{10};

struct FlowTick {
  std::int64_t line_id = 0;
  bool shared_line = false;  // the outbound's type was "share": the quota is shown every tick
  TrafficTotals totals;
  std::shared_ptr<account::FlowHandler> flow_handler;
  std::shared_ptr<FlowTickOutput> output;
  NextTick next_tick = interval_ticks(kFlowTickPeriod);
};

// Never fails; succeeds when it ends the run.
boost::asio::awaitable<Status> flow_tick_task(FlowTick tick);

}  // namespace kelvra
