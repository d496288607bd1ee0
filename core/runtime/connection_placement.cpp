#include "core/runtime/connection_placement.hpp"

#include <mutex>
#include <utility>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>

#include "core/common/diagnostic_log.hpp"
#include "core/runtime/task.hpp"

namespace kelvra::runtime {

namespace asio = boost::asio;

struct RunningConnection;

// What the placement shares with its connections' tasks. The running connections are
// linked through their own entries: starting and ending one allocates nothing besides
// its entry and holds the lock for a few stores.
class ConnectionPlacement::Shared {
 public:
  explicit Shared(std::size_t workers) : counts(workers), heap(kHeapBurst) {}

  void add(RunningConnection& entry);
  // Takes `entry` out of the list if it is in it.
  void remove(RunningConnection& entry);
  // Cancels every connection still in the list, each on its own executor.
  void cancel_all();

  std::vector<std::atomic<std::size_t>> counts;
  HeapReleaseAfterBurst heap;

 private:
  std::mutex mutex_;
  RunningConnection* first_ = nullptr;
};

// One started connection: the executor it runs on (one handler at a time), the signal
// that cancels it, and its links in the list of running connections. `ended` is only
// touched on that executor. An entry leaves the list when its connection ends, or when it
// is destroyed without that (its context went away with the task still pending).
struct RunningConnection : std::enable_shared_from_this<RunningConnection> {
  RunningConnection(asio::any_io_executor worker, std::shared_ptr<ConnectionPlacement::Shared> placement)
      : executor(std::move(worker)), owner(std::move(placement)) {}
  ~RunningConnection() { owner->remove(*this); }
  asio::any_io_executor executor;
  asio::cancellation_signal signal;
  bool ended = false;
  std::shared_ptr<ConnectionPlacement::Shared> owner;
  bool linked = false;
  RunningConnection* previous = nullptr;
  RunningConnection* next = nullptr;
};

void ConnectionPlacement::Shared::add(RunningConnection& entry) {
  std::lock_guard lock(mutex_);
  entry.next = first_;
  if (first_) first_->previous = &entry;
  first_ = &entry;
  entry.linked = true;
}

void ConnectionPlacement::Shared::remove(RunningConnection& entry) {
  std::lock_guard lock(mutex_);
  if (!entry.linked) return;
  if (entry.previous) entry.previous->next = entry.next;
  else first_ = entry.next;
  if (entry.next) entry.next->previous = entry.previous;
  entry.previous = entry.next = nullptr;
  entry.linked = false;
}

void ConnectionPlacement::Shared::cancel_all() {
  std::vector<std::shared_ptr<RunningConnection>> snapshot;
  {
    std::lock_guard lock(mutex_);
    // An entry whose last owner is letting go of it right now is skipped: it is on its
    // way out of the list.
    for (RunningConnection* entry = first_; entry != nullptr; entry = entry->next)
      if (auto alive = entry->weak_from_this().lock()) snapshot.push_back(std::move(alive));
  }
  for (auto& entry : snapshot) {
    asio::post(entry->executor, [entry] {
      if (!entry->ended) entry->signal.emit(asio::cancellation_type::terminal);
    });
  }
}

ConnectionPlacement::ConnectionPlacement(std::vector<asio::any_io_executor> workers, std::size_t share)
    : workers_(std::move(workers)), share_(share), shared_(std::make_shared<Shared>(workers_.size())) {}

ConnectionPlacement::~ConnectionPlacement() { shared_->cancel_all(); }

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
  shared_->counts[index].fetch_add(1, std::memory_order_relaxed);
  shared_->heap.enter();
  auto entry = std::make_shared<RunningConnection>(task_executor(workers_[index]), shared_);
  shared_->add(*entry);
  auto on_end = [index, entry](std::exception_ptr error, Status status) mutable {
    Shared* const shared = entry->owner.get();
    if (error) detail::note_task_exception(error);
    else if (!status && diagnostic::enabled(diagnostic::Level::Debug))
      diagnostic::write(diagnostic::Level::Debug, "connection", "ended: " + status.error().text());
    shared->counts[index].fetch_sub(1, std::memory_order_relaxed);
    shared->heap.leave();
    entry->ended = true;
    shared->remove(*entry);
    // Freed after this handler has returned: the task's machinery may still use the
    // signal's slot while the handler runs.
    const asio::any_io_executor executor = entry->executor;
    asio::post(executor, [entry = std::move(entry)] {});
  };
  const asio::any_io_executor executor = entry->executor;
  asio::cancellation_slot slot = entry->signal.slot();
  asio::co_spawn(executor, std::move(connection), asio::bind_cancellation_slot(slot, std::move(on_end)));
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
  return shared_->counts[index].load(std::memory_order_relaxed);
}

}  // namespace kelvra::runtime
