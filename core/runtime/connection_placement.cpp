#include "core/runtime/connection_placement.hpp"

#include <utility>

#include "core/runtime/task.hpp"

namespace kelvra {

ConnectionPlacement::ConnectionPlacement(std::vector<boost::asio::any_io_executor> workers, std::size_t share)
    : workers_(std::move(workers)), share_(share), counts_(std::make_shared<Counts>(workers_.size())) {}

std::size_t ConnectionPlacement::choose() const {
  std::size_t least_busy = 0;
  for (std::size_t i = 0; i < workers_.size(); ++i) {
    const std::size_t count = serving(i);
    if (count < share_) return i;
    if (count < serving(least_busy)) least_busy = i;
  }
  return least_busy;
}

void ConnectionPlacement::start(std::size_t index, boost::asio::awaitable<Status> connection) {
  (*counts_)[index].fetch_add(1, std::memory_order_relaxed);
  spawn_detached(workers_[index], std::move(connection), [counts = counts_, index] {
    (*counts)[index].fetch_sub(1, std::memory_order_relaxed);
  });
}

std::size_t ConnectionPlacement::serving(std::size_t index) const {
  return (*counts_)[index].load(std::memory_order_relaxed);
}

}  // namespace kelvra
