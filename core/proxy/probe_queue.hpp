// Latency probes in bounded numbers.
//
// A group ping of a long list, asked for again and again, would start every probe at
// once: thousands of sockets and handshakes side by side, and the heap of that peak kept
// afterwards. A queue runs at most `in_flight` probes; the next ones wait in order, at most
// `waiting` of them, and a probe past that is refused (its caller answers it as failed).
// Once a burst has drained, the freed heap goes back to the system.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/runtime/heap_release.hpp"

namespace kelvra::proxy {

class ProbeQueue : public std::enable_shared_from_this<ProbeQueue> {
 public:
  using Probe = std::function<boost::asio::awaitable<void>()>;
  static constexpr std::size_t kInFlight = 64;
  static constexpr std::size_t kWaiting = 1024;

  // Must be held by a shared_ptr (the runners hold it while they run).
  explicit ProbeQueue(std::size_t in_flight = kInFlight, std::size_t waiting = kWaiting);

  // Runs `probe` on `executor` now, or later in order once a running one ends; false
  // when `waiting` probes already wait: nothing runs then.
  bool submit(const boost::asio::any_io_executor& executor, Probe probe);

  std::size_t running() const;
  std::size_t waiting() const;

 private:
  // Runs `first`, then waiting probes until none is left; holds the queue meanwhile.
  static boost::asio::awaitable<void> run(std::shared_ptr<ProbeQueue> queue, Probe first);

  const std::size_t in_flight_limit_;
  const std::size_t waiting_limit_;
  mutable std::mutex mutex_;
  std::size_t running_ = 0;
  std::deque<Probe> waiting_;
  runtime::HeapReleaseAfterBurst heap_;
};

}  // namespace kelvra::proxy
