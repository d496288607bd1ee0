// The stop channel of the running engine and the task of the last run.
//
// Empty after a stop: no engine was started since. A run that ended by itself leaves
// its sending end in place, so `running()` stays true until the next stop or start.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/engine/engine_run.hpp"
#include "core/engine/stop_channel.hpp"
#include "core/runtime/task.hpp"

namespace kelvra::engine {

class EngineHandle {
 public:
  using MainTask = std::function<boost::asio::awaitable<Status>(RunControl)>;

  bool running() const;
  // Takes the sending end out and has the stop message sent; false when there was none.
  bool stop(const boost::asio::any_io_executor& executor);
  // Stops a run whose sending end is still held, then spawns the new run's main task,
  // which is handed the previous run to wait for.
  void start(const boost::asio::any_io_executor& executor, const MainTask& main_task);
  // Blocks the calling thread (never a runtime thread) until the last run has ended,
  // at most `limit`. True when it ended.
  bool wait_for_last_run(std::chrono::steady_clock::duration limit) const;

 private:
  mutable std::mutex mutex_;
  std::optional<StopSender> sender_;
  std::shared_ptr<runtime::TaskHandle> last_run_;
};

// The process-wide handle.
EngineHandle& engine_handle();

}  // namespace kelvra::engine
