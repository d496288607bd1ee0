#include "core/runtime/runtime.hpp"

namespace kelvra {

Runtime::Runtime()
    : context_(static_cast<int>(kWorkerThreads)), work_(context_.get_executor()) {
  workers_.reserve(kWorkerThreads);
  for (std::size_t i = 0; i < kWorkerThreads; ++i) workers_.emplace_back([this] { context_.run(); });
}

Runtime::~Runtime() {
  work_.reset();
  context_.stop();
  for (auto& worker : workers_)
    if (worker.joinable()) worker.join();
}

std::vector<std::thread::id> Runtime::worker_ids() const {
  std::vector<std::thread::id> ids;
  for (const auto& worker : workers_) ids.push_back(worker.get_id());
  return ids;
}

}  // namespace kelvra
