/*
 * Starts a detached runner for a probe while fewer than the limit run, and queues the probe
 * otherwise. A runner that finishes its probe takes the next waiting one itself, so running_
 * counts runners and does not change at a hand-over.
 */
#include "core/proxy/probe_queue.hpp"

#include <optional>
#include <utility>

#include "core/runtime/task.hpp"

namespace kelvra::proxy {

namespace asio = boost::asio;

ProbeQueue::ProbeQueue(std::size_t in_flight, std::size_t waiting)
    : in_flight_limit_(in_flight == 0 ? 1 : in_flight), waiting_limit_(waiting), heap_(in_flight_limit_) {}

bool ProbeQueue::submit(const asio::any_io_executor& executor, Probe probe) {
  {
    std::lock_guard lock(mutex_);
    if (running_ >= in_flight_limit_) {
      // Refused before heap_.enter(), which keeps each enter paired with the leave in run.
      if (waiting_.size() >= waiting_limit_) return false;
      heap_.enter();
      waiting_.push_back(std::move(probe));
      return true;
    }
    ++running_;
    heap_.enter();
  }
  runtime::spawn_detached(executor, run(shared_from_this(), std::move(probe)));
  return true;
}

asio::awaitable<void> ProbeQueue::run(std::shared_ptr<ProbeQueue> queue, Probe first) {
  std::optional<Probe> next(std::move(first));
  while (next) {
    auto probing = (*next)();
    co_await std::move(probing);
    next.reset();  // what the probe held goes before the heap is looked at
    queue->heap_.leave();
    // Held from the empty check to the decrement: otherwise submit could queue a probe just as the
    // last runner leaves. Each pass releases it before the next probe runs.
    std::lock_guard lock(queue->mutex_);
    if (queue->waiting_.empty()) {
      --queue->running_;
      break;
    }
    next.emplace(std::move(queue->waiting_.front()));
    queue->waiting_.pop_front();
  }
}

std::size_t ProbeQueue::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

std::size_t ProbeQueue::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

}  // namespace kelvra::proxy
