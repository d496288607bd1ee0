/*
 * Hands engine events to the current client's queue without letting a slow client pile up
 * unlimited waits. An event is first offered without waiting; if that fails, its kind decides
 * whether it is dropped, waits in a detached task or holds up the caller. Both kinds of wait share
 * one counter, and send_event reports success even for a discarded event.
 */
#include "service/pipe_output.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/runtime/task.hpp"

namespace kelvra::service {

namespace {

enum class WhenFull { Drop, WaitAside, Wait };

WhenFull when_full(const proxy::EngineEvent& event) {
  if (std::holds_alternative<proxy::FlowEvent>(event) || std::holds_alternative<proxy::SyncEvent>(event))
    return WhenFull::Drop;
  if (std::holds_alternative<proxy::TerminalEvent>(event)) return WhenFull::WaitAside;
  // An event kind not named above lands here and makes its sender wait.
  return WhenFull::Wait;
}

// Waits until the queue has room for `msg` or is closed. The caller counted it in
// `waiting`; it is uncounted when the wait ends.
boost::asio::awaitable<void> wait_for_room(std::shared_ptr<ClientQueue> queue, AppMsg msg,
                                           std::shared_ptr<std::atomic<std::size_t>> waiting) {
  // Uncounting in a destructor covers a wait that ends by an exception too.
  struct Uncount {
    std::atomic<std::size_t>& waiting;
    ~Uncount() { waiting.fetch_sub(1, std::memory_order_relaxed); }
  } uncount{*waiting};
  boost::system::error_code ignored;
  auto token = boost::asio::redirect_error(boost::asio::use_awaitable, ignored);
  co_await queue->async_send(boost::system::error_code{}, std::move(msg), token);
}

}  // namespace

boost::asio::awaitable<Status> PipeOutput::send_event(proxy::EngineEvent event) {
  auto queue = slot_->current();
  if (!queue) co_return Status{};
  AppMsg msg{Event{proxy::event_text(event)}};
  // A copy goes to try_send, so `msg` stays whole for a wait.
  if (queue->try_send(boost::system::error_code{}, AppMsg(msg))) co_return Status{};
  const WhenFull policy = when_full(event);
  // try_send also fails on a closed queue, where waiting for room would be pointless.
  if (policy == WhenFull::Drop || !queue->is_open()) co_return Status{};
  // Adding first makes check and reservation one step, so two senders cannot both take the last
  // place. With a limit of 1024, a previous count of 1023 may wait; 1024 is refused and the
  // addition undone.
  if (waiting_->fetch_add(1, std::memory_order_relaxed) >= max_waiting_) {
    waiting_->fetch_sub(1, std::memory_order_relaxed);
    co_return Status{};
  }
  if (policy == WhenFull::WaitAside) {
    const auto this_executor = co_await boost::asio::this_coro::executor;
    runtime::spawn_detached(this_executor, wait_for_room(std::move(queue), std::move(msg), waiting_));
    co_return Status{};
  }
  auto waiting = wait_for_room(std::move(queue), std::move(msg), waiting_);
  co_await std::move(waiting);
  co_return Status{};
}

boost::asio::awaitable<Status> PipeOutput::output_ready() { co_return Status{}; }

}  // namespace kelvra::service
