// The outbound side of one client connection: proxied through the focus outbound (and
// counted), or direct.
#pragma once

#include <memory>

#include "core/common/stream.hpp"
#include "core/routing/flow_counter.hpp"

namespace kelvra {

// An outbound stream whose payload bytes are added to the engine's FlowCounter: bytes
// read to `downloaded`, bytes accepted by a write to `uploaded`.
class CountedStream final : public AsyncStream {
 public:
  CountedStream(StreamPtr inner, std::shared_ptr<FlowCounter> counter)
      : inner_(std::move(inner)), counter_(std::move(counter)) {}

  boost::asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override;
  boost::asio::awaitable<Result<std::size_t>> write_some(
      std::span<const std::uint8_t> buf) override;
  boost::asio::awaitable<Status> wait_readable() override { return inner_->wait_readable(); }
  boost::asio::awaitable<Status> flush() override { return inner_->flush(); }
  boost::asio::awaitable<Status> shutdown() override { return inner_->shutdown(); }
  Result<boost::asio::ip::tcp::endpoint> local_endpoint() const override {
    return inner_->local_endpoint();
  }
  std::size_t relay_buffer_size() const override { return inner_->relay_buffer_size(); }
  boost::asio::any_io_executor get_executor() override { return inner_->get_executor(); }

 private:
  StreamPtr inner_;
  std::shared_ptr<FlowCounter> counter_;
};

struct AutoProxyStream {
  StreamPtr stream;      // a CountedStream when proxied, a TcpStream when direct
  bool proxied = false;
};

}  // namespace kelvra
