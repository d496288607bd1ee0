#include "core/engine/flow_tick.hpp"

#include <limits>
#include <optional>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace kelvra {

namespace asio = boost::asio;

NextTick interval_ticks(std::chrono::steady_clock::duration period) {
  struct Schedule {
    std::chrono::steady_clock::duration period;
    std::optional<asio::steady_timer> timer;
    std::chrono::steady_clock::time_point next_due;
  };
  auto schedule = std::make_shared<Schedule>(Schedule{period, std::nullopt, {}});
  return [schedule]() -> asio::awaitable<void> {
    if (!schedule->timer) {
      schedule->timer.emplace(co_await asio::this_coro::executor);
      schedule->next_due = std::chrono::steady_clock::now() + schedule->period;
      co_return;
    }
    schedule->timer->expires_at(schedule->next_due);
    co_await schedule->timer->async_wait(asio::use_awaitable);
    schedule->next_due += schedule->period;
  };
}

asio::awaitable<Status> flow_tick_task(FlowTick tick) {
  constexpr std::int32_t kFailedFlowReport = 1;
  auto& handler = *tick.flow_handler;
  auto& output = *tick.output;
  for (;;) {
    co_await tick.next_tick();
    const std::uint64_t rx = tick.totals.downloaded();
    const std::uint64_t tx = tick.totals.uploaded();
    const std::uint64_t sum = rx + tx < rx ? std::numeric_limits<std::uint64_t>::max() : rx + tx;
    const auto usage = static_cast<std::int64_t>(
        std::min<std::uint64_t>(sum, std::numeric_limits<std::int64_t>::max()));

    // A negative remainder is used up as well as a zero one.
    if (handler.remaining_quota().total <= 0) {
      co_await output.send_sync(handler.charge_usage(usage));
      co_await output.send_terminal();
      co_return Status{};
    }
    co_await output.send_flow(tick.line_id, rx, tx);
    if (tick.shared_line) co_await output.send_sync(handler.charge_usage(usage));

    auto report = co_await handler.report_line_flow(tick.line_id, usage);
    if (report) continue;
    auto answer = co_await handler.report_trace(kFailedFlowReport, report.error().text());
    if (answer && *answer == "Terminal") {
      co_await output.send_terminal();
      co_return Status{};
    }
  }
}

}  // namespace kelvra
