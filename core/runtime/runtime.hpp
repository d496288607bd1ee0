// The engine runtime: one I/O context served by exactly four worker threads for the life
// of the process, whatever the number of processors.
#pragma once

#include <cstddef>
#include <thread>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace kelvra {

class Runtime {
 public:
  static constexpr std::size_t kWorkerThreads = 4;

  Runtime();
  // Stops the I/O context and joins the workers.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::any_io_executor executor() { return context_.get_executor(); }
  boost::asio::io_context& context() { return context_; }

  // The ids of the worker threads.
  std::vector<std::thread::id> worker_ids() const;

 private:
  boost::asio::io_context context_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> workers_;
};

}  // namespace kelvra
