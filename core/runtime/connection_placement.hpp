// Which runtime worker serves a new connection.
//
// Connections are kept together on as few workers as the load needs: the first worker
// takes them while it serves fewer than its share, then the next, and so on. A lightly
// used engine thus keeps one thread (and its processor's caches) warm, instead of waking
// a different idle thread, often on another processor, for every connection; under load
// the connections spread over every worker.
//
// The placement owns the connections it starts: destroying it (the accept loop ending,
// as when an engine run stops) cancels every one of them that still runs, so no tunnel
// of a stopped listener keeps carrying data. When a burst of connections has ended, the
// heap they freed goes back to the system.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/common/error.hpp"
#include "core/runtime/heap_release.hpp"

namespace kelvra::runtime {

class ConnectionPlacement {
 public:
  // Connections a worker takes before the next one is asked.
  static constexpr std::size_t kShare = 32;
  // Connections at once that count as a burst whose freed heap is given back when they end.
  static constexpr std::size_t kHeapBurst = 256;

  explicit ConnectionPlacement(std::vector<boost::asio::any_io_executor> workers, std::size_t share = kShare);
  // Cancels the connections still running; they end at their next wait.
  ~ConnectionPlacement();
  ConnectionPlacement(const ConnectionPlacement&) = delete;
  ConnectionPlacement& operator=(const ConnectionPlacement&) = delete;

  // The worker for the next connection: the first under its share, else the least busy.
  std::size_t choose() const;
  const boost::asio::any_io_executor& worker(std::size_t index) const { return workers_[index]; }
  // Serves `connection` on worker `index` in a task of its own, counted there until it ends.
  void start(std::size_t index, boost::asio::awaitable<Status> connection);
  // The same for a connection that reports nothing.
  void start(std::size_t index, boost::asio::awaitable<void> connection);
  // Connections that worker `index` serves now.
  std::size_t serving(std::size_t index) const;

 private:
  // What the placement shares with its connections' tasks, which may outlive it: the
  // counts per worker, the connections still running, the heap release.
  class Shared;
  friend struct RunningConnection;

  std::vector<boost::asio::any_io_executor> workers_;
  std::size_t share_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace kelvra::runtime
