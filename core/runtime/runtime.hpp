// The engine runtime: exactly four worker threads for the life of the process, whatever
// the number of processors. Each worker runs an I/O context of its own, so a task and the
// sockets and timers it makes stay on one thread: an I/O completion resumes its task on
// the same thread without waking another.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>

namespace kelvra::runtime {

class Runtime {
 public:
  static constexpr std::size_t kWorkerThreads = 4;

  Runtime();
  // Stops the workers, joins them, then releases what their pending work held.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // An executor of one worker; each call gives the next worker in turn.
  boost::asio::any_io_executor executor();
  // The first worker's I/O context, for objects made outside any task.
  boost::asio::io_context& context();

  // The ids of the worker threads.
  std::vector<std::thread::id> worker_ids() const;

 private:
  struct Worker;
  friend std::vector<boost::asio::any_io_executor> every_worker(const boost::asio::any_io_executor& executor);

  std::vector<std::unique_ptr<Worker>> workers_;
  std::atomic<std::size_t> next_{0};
};

// The executors of every worker of the runtime that `executor` (or a strand over it)
// belongs to; otherwise the bare I/O context under `executor` alone. Connections are
// placed on these (`ConnectionPlacement`).
std::vector<boost::asio::any_io_executor> every_worker(const boost::asio::any_io_executor& executor);

// True when every handler of `executor` runs on one thread: a runtime worker's context
// or a strand. A task spawned there needs no strand of its own.
bool runs_serially(const boost::asio::any_io_executor& executor);

}  // namespace kelvra::runtime
