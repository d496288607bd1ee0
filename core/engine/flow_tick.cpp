/*
 * Runs the periodic traffic loop of an engine run. Each tick reads the two traffic counters,
 * checks the quota, sends the events and then reports the usage through the flow handler. The
 * usage is the running total of the counters, not the amount since the last tick. Both ways of
 * ending the run send a Terminal event before the task returns.
 */
#include "core/engine/flow_tick.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include <boost/asio/this_coro.hpp>

#include "core/common/diagnostic_log.hpp"
#include "core/runtime/interval_ticker.hpp"

namespace kelvra::engine {

namespace asio = boost::asio;

namespace {

// The ticker is created inside the first tick because the executor is known only once the
// coroutine runs. The shared slot then carries it from one call to the next.
asio::awaitable<void> next_interval_tick(std::shared_ptr<std::optional<runtime::IntervalTicker>> ticker,
                                         std::chrono::steady_clock::duration period) {
  const auto this_executor = co_await asio::this_coro::executor;
  if (!*ticker) ticker->emplace(this_executor, period);
  auto ticking = (*ticker)->tick();
  // NextTick returns nothing, so a tick that yields no due time is passed on as an exception,
  // which also leaves the loop in flow_tick_task.
  if (auto due = co_await std::move(ticking); !due) throw boost::system::system_error(asio::error::operation_aborted);
}

proxy::EngineEvent quota_left(const account::FlowHandler& handler, std::int64_t usage) {
  const auto left = handler.charge_usage(usage);
  return proxy::SyncEvent{left.id, left.flow, left.pflow};
}

}  // namespace

NextTick interval_ticks(std::chrono::steady_clock::duration period) {
  auto ticker = std::make_shared<std::optional<runtime::IntervalTicker>>();
  // Copies of the returned function share one ticker and so one schedule.
  return [ticker, period] { return next_interval_tick(ticker, period); };
}

asio::awaitable<Status> flow_tick_task(FlowTick tick) {
  constexpr std::int32_t kFailedFlowReport = 1;
  // Both references stay valid across the awaits because the coroutine owns tick, which holds the
  // pointers.
  auto& handler = *tick.flow_handler;
  auto& output = *tick.output;
  for (;;) {
    co_await tick.next_tick();
    const std::uint64_t rx = tick.counter->downloaded.load(std::memory_order_relaxed);
    const std::uint64_t tx = tick.counter->uploaded.load(std::memory_order_relaxed);
    // Unsigned addition wraps, so a sum below rx means overflow: with rx = 2^64 - 1 and tx = 2 it
    // wraps to 1 and is replaced by the maximum. The next step caps that at the largest signed
    // value, so usage is never negative.
    const std::uint64_t sum = rx + tx < rx ? std::numeric_limits<std::uint64_t>::max() : rx + tx;
    const auto usage =
        static_cast<std::int64_t>(std::min<std::uint64_t>(sum, std::numeric_limits<std::int64_t>::max()));

    // Only exactly nothing left ends the run: a negative sum of the two counters is
    // quota left (the account service may use it for "unlimited").
    if (handler.remaining_quota().total == 0) {
      diagnostic::write(diagnostic::Level::Info, "flow", "no quota left: the run ends");
      // The last quota figures go out before Terminal, each send awaited so that the order holds.
      auto sync = output.send_event(quota_left(handler, usage));
      co_await std::move(sync);
      auto terminal = output.send_event(proxy::TerminalEvent{});
      co_await std::move(terminal);
      co_return Status{};
    }
    auto flow = output.send_event(proxy::FlowEvent{tick.line_id, rx, tx});
    co_await std::move(flow);
    if (tick.shared_line) {
      auto sync = output.send_event(quota_left(handler, usage));
      co_await std::move(sync);
    }

    auto reporting = handler.report_line_flow(tick.line_id, usage);
    auto report = co_await std::move(reporting);
    if (report) continue;
    diagnostic::write(diagnostic::Level::Info, "flow", "flow report failed: " + report.error().text());
    // A failed report does not end the run by itself. It is sent on as a trace, and only the exact
    // answer "Terminal" stops the loop; a trace that fails too is logged and the next tick tries
    // again.
    auto tracing = handler.report_trace(kFailedFlowReport, report.error().text());
    auto answer = co_await std::move(tracing);
    if (!answer) diagnostic::write(diagnostic::Level::Info, "flow", "trace report failed: " + answer.error().text());
    if (answer && *answer == "Terminal") {
      diagnostic::write(diagnostic::Level::Warn, "flow", "the account service ended the run");
      auto terminal = output.send_event(proxy::TerminalEvent{});
      co_await std::move(terminal);
      co_return Status{};
    }
  }
}

}  // namespace kelvra::engine
