/*
 * Signals the end of a task to its waiters, logs how it ended and picks the executor it runs on. A
 * waiter gets a channel from the shared state and suspends on it until finish() closes it. One
 * mutex covers both setting the ended flag and the check that creates the channel, so a wait that
 * begins just as the task ends cannot miss its wakeup.
 */
#include "core/runtime/task.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/system/system_error.hpp>

#include "core/common/diagnostic_log.hpp"

#include "core/runtime/runtime.hpp"

namespace kelvra::runtime {

namespace detail {

void TaskState::finish() {
  std::shared_ptr<FinishedChannel> channel;
  {
    std::lock_guard lock(mutex_);
    finished.store(true, std::memory_order_release);
    channel = finished_channel_;
  }
  // Closed after the lock is dropped, so mutex_ is not held while waiters are woken.
  if (channel) channel->close();
}

std::shared_ptr<TaskState::FinishedChannel> TaskState::waiter_channel() {
  std::lock_guard lock(mutex_);
  if (finished.load(std::memory_order_acquire)) return nullptr;
  // Later waiters share this channel, and the single close ends all their receives.
  if (!finished_channel_) finished_channel_ = std::make_shared<FinishedChannel>(executor, 0);
  return finished_channel_;
}

void note_task_exception(const std::exception_ptr& error) noexcept {
  if (!error || !diagnostic::enabled(diagnostic::Level::Warn)) return;
  try {
    std::rethrow_exception(error);
  } catch (const boost::system::system_error& e) {
    if (e.code() == boost::asio::error::operation_aborted) return;  // cancelled
    diagnostic::write(diagnostic::Level::Warn, "task", std::string("ended by an exception: ") + e.what());
  } catch (const std::exception& e) {
    diagnostic::write(diagnostic::Level::Warn, "task", std::string("ended by an exception: ") + e.what());
  } catch (...) {
    diagnostic::write(diagnostic::Level::Warn, "task", "ended by an exception of an unknown type");
  }
}

void note_task_status(const Status& status) noexcept {
  if (status || !diagnostic::enabled(diagnostic::Level::Debug)) return;
  try {
    diagnostic::write(diagnostic::Level::Debug, "task", "ended: " + status.error().text());
  } catch (...) {
    // nothing more to do about a line that cannot be written
  }
}

}  // namespace detail

boost::asio::any_io_executor task_executor(const boost::asio::any_io_executor& executor) {
  if (runs_serially(executor)) return executor;
  return boost::asio::make_strand(executor);
}

boost::asio::awaitable<void> TaskHandle::wait() const {
  if (!state_) co_return;
  // This copy keeps the state alive across the suspension, even if the handle is moved from or
  // destroyed meanwhile.
  auto state = state_;
  auto channel = state->waiter_channel();
  if (!channel) co_return;
  boost::system::error_code ec;
  // Nothing is ever sent: the receive ends when the channel is closed at the task's end.
  co_await channel->async_receive(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
}

}  // namespace kelvra::runtime
