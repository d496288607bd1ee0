/*
 * Keeps the sending end of the current run's stop channel and the task of the last run, both
 * guarded by one mutex. A stop clears only the sender; the task stays, so the next start can pass
 * it to the new run and wait_for_last_run can watch it. That wait copies the task pointer and lets
 * the mutex go before it sleeps, so starts and stops are not blocked meanwhile.
 */
#include "core/engine/engine_handle.hpp"

#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

namespace kelvra::engine {

namespace {

boost::asio::awaitable<void> send_stop_signal(StopSender sender) { co_await sender.send(); }

}  // namespace

bool EngineHandle::running() const {
  std::lock_guard lock(mutex_);
  return sender_.has_value();
}

bool EngineHandle::stop(const boost::asio::any_io_executor& executor) {
  std::lock_guard lock(mutex_);
  if (!sender_) return false;
  runtime::spawn_detached(executor, send_stop_signal(std::move(*sender_)));
  sender_.reset();
  return true;
}

void EngineHandle::start(const boost::asio::any_io_executor& executor, const MainTask& main_task) {
  std::lock_guard lock(mutex_);
  if (sender_) {
    runtime::spawn_detached(executor, send_stop_signal(std::move(*sender_)));
    sender_.reset();
  }
  auto channel = StopChannel::make(executor);
  // The old task moves into the new run's control before last_run_ takes the new one, so each run
  // can wait for its predecessor.
  RunControl control{std::move(channel.receiver), std::move(last_run_)};
  // The coroutine can outlive main_task, so it must own what it uses and not refer to the
  // functor's captures.
  last_run_ = std::make_shared<runtime::TaskHandle>(runtime::spawn(executor, main_task(std::move(control))));
  sender_ = std::move(channel.sender);
}

bool EngineHandle::wait_for_last_run(std::chrono::steady_clock::duration limit) const {
  std::shared_ptr<runtime::TaskHandle> run;
  {
    std::lock_guard lock(mutex_);
    run = last_run_;
  }
  if (!run || run->finished()) return true;
  // A plain thread waits by looking; it never joins the runtime's own waits.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!run->finished()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

EngineHandle& engine_handle() {
  static EngineHandle handle;
  return handle;
}

}  // namespace kelvra::engine
