// A small pool of threads for blocking work (file loads), so the engine's four
// workers never block on the disk.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace kelvra::runtime {

class BlockingPool {
 public:
  static constexpr std::size_t kDefaultThreads = 2;

  explicit BlockingPool(std::size_t threads = kDefaultThreads) : pool_(threads) {}
  // Waits for the work already queued.
  ~BlockingPool() { pool_.join(); }
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Runs `work` on a pool thread; the awaiting task resumes on its own executor with
  // the result. An exception of `work` is rethrown to the awaiting task.
  template <class F>
  boost::asio::awaitable<std::invoke_result_t<F&>> run(F work) {
    using R = std::invoke_result_t<F&>;
    auto job = [work = std::move(work)]() mutable -> boost::asio::awaitable<R> { co_return work(); };
    co_return co_await boost::asio::co_spawn(pool_.get_executor(), std::move(job), boost::asio::use_awaitable);
  }

 private:
  boost::asio::thread_pool pool_;
};

// The process's pool, created at first use.
BlockingPool& blocking_pool();

}  // namespace kelvra::runtime
