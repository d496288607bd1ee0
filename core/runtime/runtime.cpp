/*
 * Runs four I/O contexts with one thread each and hands out their executors in rotation. Each
 * context carries a WorkerOf service that points back at its Runtime, which is how the free
 * functions recognise a worker from nothing but an executor. Executors and contexts handed out
 * must not be used once the Runtime is gone.
 */
#include "core/runtime/runtime.hpp"

#include <pthread.h>

#include <boost/asio/execution/context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/strand.hpp>

namespace kelvra::runtime {

namespace asio = boost::asio;

namespace {

// Marks an I/O context as a worker of `runtime`.
class WorkerOf final : public asio::execution_context::service {
 public:
  using key_type = WorkerOf;
  static inline asio::execution_context::id id;

  // The default owner exists because use_service() must be able to build a service from the
  // context alone. Lookups test has_service() first, so they do not meet a null runtime.
  explicit WorkerOf(asio::execution_context& context, Runtime* owner = nullptr) : service(context), runtime(owner) {}
  void shutdown() override {}

  Runtime* const runtime;
};

// An I/O context for exactly one thread. Its services can be shut down before it is
// destroyed: pending work of one worker may hold sockets of another, which must not be
// gone when that work is released.
class WorkerContext final : public asio::io_context {
 public:
  WorkerContext() : asio::io_context(1) {}
  void shut_down() { shutdown(); }
};

}  // namespace

struct Runtime::Worker {
  WorkerContext context;
  // Keeps run() from returning while the context has nothing to do.
  asio::executor_work_guard<asio::io_context::executor_type> work{context.get_executor()};
  std::thread thread;
};

Runtime::Runtime() {
  workers_.reserve(kWorkerThreads);
  for (std::size_t i = 0; i < kWorkerThreads; ++i) {
    auto worker = std::make_unique<Worker>();
    asio::make_service<WorkerOf>(worker->context, this);
    workers_.push_back(std::move(worker));
  }
  // Threads start only once workers_ is complete, so a handler never sees the vector grow.
  for (auto& worker : workers_)
    worker->thread = std::thread([context = &worker->context] {
      // Named so that profilers and per-thread views tell the engine's threads apart.
      ::pthread_setname_np(::pthread_self(), "kelvra-worker");
      context->run();
    });
}

Runtime::~Runtime() {
  for (auto& worker : workers_) {
    worker->work.reset();
    worker->context.stop();
  }
  // Shutting down destroys pending handlers on this thread, so no worker may still be running
  // then. The destructor must not run on a worker, which would join itself.
  for (auto& worker : workers_)
    if (worker->thread.joinable()) worker->thread.join();
  for (auto& worker : workers_) worker->context.shut_down();
}

asio::any_io_executor Runtime::executor() {
  // Turns 0, 1, 2, 3, 4 give workers 0, 1, 2, 3, 0. Relaxed order is enough, as the counter guards
  // no other data.
  const std::size_t turn = next_.fetch_add(1, std::memory_order_relaxed);
  return workers_[turn % workers_.size()]->context.get_executor();
}

asio::io_context& Runtime::context() { return workers_.front()->context; }

std::vector<std::thread::id> Runtime::worker_ids() const {
  std::vector<std::thread::id> ids;
  for (const auto& worker : workers_) ids.push_back(worker->thread.get_id());
  return ids;
}

std::vector<asio::any_io_executor> every_worker(const asio::any_io_executor& executor) {
  asio::execution_context& context = asio::query(executor, asio::execution::context);
  std::vector<asio::any_io_executor> executors;
  if (asio::has_service<WorkerOf>(context)) {
    for (const auto& worker : asio::use_service<WorkerOf>(context).runtime->workers_)
      executors.push_back(worker->context.get_executor());
    return executors;
  }
  asio::any_io_executor bare = executor;
  // Strands can be nested, so they are peeled one by one. The inner executor is copied out first,
  // because assigning to bare destroys the strand being read.
  while (const auto* strand = bare.target<asio::strand<asio::any_io_executor>>()) {
    asio::any_io_executor inner = strand->get_inner_executor();
    bare = std::move(inner);
  }
  executors.push_back(std::move(bare));
  return executors;
}

bool runs_serially(const asio::any_io_executor& executor) {
  if (executor.target<asio::strand<asio::any_io_executor>>() != nullptr) return true;
  asio::execution_context& context = asio::query(executor, asio::execution::context);
  return asio::has_service<WorkerOf>(context);
}

}  // namespace kelvra::runtime
