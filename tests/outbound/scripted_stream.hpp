// An in-memory inner stream for protocol-layer tests: reads hand out scripted
// segments one per call and then the end of stream; writes are recorded.
#pragma once

#include <deque>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "core/common/stream.hpp"

namespace kelvra::test {

class ScriptedStream final : public AsyncStream {
 public:
  struct Shared {
    std::deque<std::vector<std::uint8_t>> segments;  // what reads return, in order
    std::vector<std::uint8_t> written;               // everything written
    std::vector<std::size_t> write_sizes;            // the size of each write call
    int shutdowns = 0;
    int flushes = 0;
  };

  ScriptedStream(boost::asio::any_io_executor executor, std::shared_ptr<Shared> shared)
      : executor_(std::move(executor)), shared_(std::move(shared)) {}

  boost::asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override {
    if (shared_->segments.empty()) co_return 0;
    auto& front = shared_->segments.front();
    const std::size_t n = std::min(front.size(), buf.size());
    std::copy_n(front.begin(), n, buf.begin());
    front.erase(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(n));
    if (front.empty()) shared_->segments.pop_front();
    co_return n;
  }
  boost::asio::awaitable<Result<std::size_t>> write_some(std::span<const std::uint8_t> buf) override {
    shared_->written.insert(shared_->written.end(), buf.begin(), buf.end());
    shared_->write_sizes.push_back(buf.size());
    co_return buf.size();
  }
  boost::asio::awaitable<Status> flush() override {
    ++shared_->flushes;
    co_return Status{};
  }
  boost::asio::awaitable<Status> shutdown() override {
    ++shared_->shutdowns;
    co_return Status{};
  }
  Result<boost::asio::ip::tcp::endpoint> local_endpoint() const override {
    return boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 4242);
  }
  boost::asio::any_io_executor get_executor() override { return executor_; }

 private:
  boost::asio::any_io_executor executor_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace kelvra::test
