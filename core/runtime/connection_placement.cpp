#include "core/runtime/connection_placement.hpp"

#include <list>
#include <mutex>
#include <utility>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>

#include "core/common/diagnostic_log.hpp"
#include "core/runtime/task.hpp"

namespace kelvra {

namespace asio = boost::asio;

// One started connection: the executor it runs on (one handler at a time) and the signal
// that cancels it. `ended` is only touched on that executor.
struct RunningConnection {
  explicit RunningConnection(asio::any_io_executor worker) : executor(std::move(worker)) {}
  asio::any_io_executor executor;
  asio::cancellation_signal signal;
  bool ended = false;
};

class ConnectionPlacement::Running {
 public:
  using Entry = std::shared_ptr<RunningConnection>;
  using Position = std::list<Entry>::iterator;

  Position add(Entry entry) {
    std::lock_guard lock(mutex_);
    return entries_.insert(entries_.end(), std::move(entry));
  }
  void remove(Position position) {
    std::lock_guard lock(mutex_);
    entries_.erase(position);
  }
  // Cancels every connection still in the list, each on its own executor.
  void cancel_all() {
    std::list<Entry> snapshot;
    {
      std::lock_guard lock(mutex_);
      snapshot = entries_;
    }
    for (auto& entry : snapshot) {
      asio::post(entry->executor, [entry] {
        if (!entry->ended) entry->signal.emit(asio::cancellation_type::terminal);
      });
    }
  }

 private:
  std::mutex mutex_;
  std::list<Entry> entries_;
};

ConnectionPlacement::ConnectionPlacement(std::vector<asio::any_io_executor> workers, std::size_t share)
    : workers_(std::move(workers)),
      share_(share),
      counts_(std::make_shared<Counts>(workers_.size())),
      running_(std::make_shared<Running>()),
      heap_(std::make_shared<HeapReleaseAfterBurst>(kHeapBurst)) {}

ConnectionPlacement::~ConnectionPlacement() { running_->cancel_all(); }

std::size_t ConnectionPlacement::choose() const {
  std::size_t least_busy = 0;
  for (std::size_t i = 0; i < workers_.size(); ++i) {
    const std::size_t count = serving(i);
    if (count < share_) return i;
    if (count < serving(least_busy)) least_busy = i;
  }
  return least_busy;
}

void ConnectionPlacement::start(std::size_t index, asio::awaitable<Status> connection) {
  (*counts_)[index].fetch_add(1, std::memory_order_relaxed);
  auto entry = std::make_shared<RunningConnection>(task_executor(workers_[index]));
  const auto position = running_->add(entry);
  heap_->enter();
  auto on_end = [counts = counts_, index, running = running_, heap = heap_, entry, position](
                    std::exception_ptr error, Status status) {
    if (error) detail::note_task_exception(error);
    else if (!status && diagnostic::enabled(diagnostic::Level::Debug))
      diagnostic::write(diagnostic::Level::Debug, "connection", "ended: " + status.error().text());
    (*counts)[index].fetch_sub(1, std::memory_order_relaxed);
    heap->leave();
    entry->ended = true;
    // Dropped after this handler has returned: the task's machinery may still use the
    // signal's slot while the handler runs.
    asio::post(entry->executor, [running, position] { running->remove(position); });
  };
  asio::co_spawn(entry->executor, std::move(connection),
                 asio::bind_cancellation_slot(entry->signal.slot(), std::move(on_end)));
}

namespace {
asio::awaitable<Status> ended_without_status(asio::awaitable<void> connection) {
  co_await std::move(connection);
  co_return Status{};
}
}  // namespace

void ConnectionPlacement::start(std::size_t index, asio::awaitable<void> connection) {
  start(index, ended_without_status(std::move(connection)));
}

std::size_t ConnectionPlacement::serving(std::size_t index) const {
  return (*counts_)[index].load(std::memory_order_relaxed);
}

}  // namespace kelvra
