// Spawned tasks and their handles.
//
// spawn() starts a coroutine, on a strand of its own unless its executor already runs
// handlers one at a time, and returns a handle. Dropping or
// aborting the handle cancels the task: its pending I/O completes with
// operation_aborted, the frame unwinds and RAII closes what it held. A task that must
// outlive its spawner is detached with TaskHandle::detach(), or started with
// spawn_detached() when no handle is ever needed.
#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/common/error.hpp"

namespace kelvra::runtime {

namespace detail {

// What a task and its handles share. The machinery that wakes waiters is made only when
// someone waits: most tasks are never waited for, and an idle connection's task should
// cost little.
struct TaskState {
  using FinishedChannel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;

  explicit TaskState(boost::asio::any_io_executor task_executor) : executor(std::move(task_executor)) {}

  // Marks the task ended and wakes every waiter.
  void finish();
  // The channel a waiter receives from, closed when the task ends; null when it has ended.
  std::shared_ptr<FinishedChannel> waiter_channel();

  // Runs the task's handlers one at a time.
  boost::asio::any_io_executor executor;
  boost::asio::cancellation_signal signal;
  std::atomic<bool> finished{false};

 private:
  std::mutex mutex_;
  // Nothing is ever sent: closing it at the task's end wakes every waiter.
  std::shared_ptr<FinishedChannel> finished_channel_;
};

// Writes an exception that ended a task to the diagnostic log (a cancellation is not
// worth a line).
void note_task_exception(const std::exception_ptr& error) noexcept;

// Writes the failure a detached task ended with (a connection's, for one) to the
// diagnostic log at debug level; results of other types say nothing.
void note_task_status(const Status& status) noexcept;
template <class T>
void note_task_status(const T&) noexcept {}
inline void note_task_outcome(const std::exception_ptr& error) noexcept {
  if (error) note_task_exception(error);
}
template <class T>
void note_task_outcome(const std::exception_ptr& error, const T& result) noexcept {
  if (error) note_task_exception(error);
  else note_task_status(result);
}

}  // namespace detail

class TaskHandle {
 public:
  TaskHandle() = default;
  explicit TaskHandle(std::shared_ptr<detail::TaskState> state) : state_(std::move(state)) {}
  TaskHandle(TaskHandle&&) noexcept = default;
  TaskHandle& operator=(TaskHandle&& other) noexcept {
    if (this != &other) {
      abort();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~TaskHandle() { abort(); }

  // Cancels the task (at its current or next wait); returns at once. wait() still works.
  void abort() const {
    if (!state_ || state_->finished.load(std::memory_order_acquire)) return;
    boost::asio::post(state_->executor,
                      [state = state_] { state->signal.emit(boost::asio::cancellation_type::terminal); });
  }

  // Lets the task run on without a handle.
  void detach() { state_.reset(); }

  bool valid() const { return state_ != nullptr; }
  bool finished() const { return state_ && state_->finished.load(std::memory_order_acquire); }

  // Waits until the task has ended (normally or by cancellation). Safe from any task.
  boost::asio::awaitable<void> wait() const;

 private:
  std::shared_ptr<detail::TaskState> state_;
};

// The executor a task spawned on `executor` runs on.
boost::asio::any_io_executor task_executor(const boost::asio::any_io_executor& executor);

// Starts `task` on `task_executor(executor)`. An exception that escapes the task ends
// it (task roots turn their failures into values themselves); it goes to the
// diagnostic log.
template <class T>
TaskHandle spawn(const boost::asio::any_io_executor& executor, boost::asio::awaitable<T> task) {
  auto state = std::make_shared<detail::TaskState>(task_executor(executor));
  auto on_done = [state](std::exception_ptr error, auto&&...) {
    if (error) detail::note_task_exception(error);
    state->finish();
  };
  boost::asio::co_spawn(state->executor, std::move(task),
                        boost::asio::bind_cancellation_slot(state->signal.slot(), std::move(on_done)));
  return TaskHandle(std::move(state));
}

// Starts `task` on `task_executor(executor)` with no handle: it runs until it ends by
// itself, and costs no shared state. An exception that escapes it ends it; that, or a
// failed Status it ends with, goes to the diagnostic log.
template <class T>
void spawn_detached(const boost::asio::any_io_executor& executor, boost::asio::awaitable<T> task) {
  boost::asio::co_spawn(task_executor(executor), std::move(task), [](std::exception_ptr error, auto&&... result) {
    detail::note_task_outcome(error, result...);
  });
}

// spawn_detached, then `on_end()` once the task has ended, however it ended.
template <class T, class OnEnd>
void spawn_detached(const boost::asio::any_io_executor& executor, boost::asio::awaitable<T> task, OnEnd on_end) {
  boost::asio::co_spawn(task_executor(executor), std::move(task),
                        [on_end = std::move(on_end)](std::exception_ptr error, auto&&... result) mutable {
                          detail::note_task_outcome(error, result...);
                          on_end();
                        });
}

}  // namespace kelvra::runtime
