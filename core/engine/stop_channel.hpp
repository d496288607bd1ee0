// The stop channel of an engine run: room for one message of one byte. The receiver
// ends its wait on the first message, or when the last sender is gone.
#pragma once

#include <cstdint>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

namespace kelvra::engine {

namespace detail {
using StopQueue = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, std::uint8_t)>;
struct StopSenderLife;
}  // namespace detail

class StopSender {
 public:
  // Sends the stop message, waiting for room; does nothing when the receiver is gone.
  boost::asio::awaitable<void> send() const;

 private:
  friend struct StopChannel;
  std::shared_ptr<detail::StopQueue> queue_;
  std::shared_ptr<detail::StopSenderLife> life_;  // the last copy closes the channel
};

class StopReceiver {
 public:
  StopReceiver(StopReceiver&&) noexcept = default;
  StopReceiver& operator=(StopReceiver&&) noexcept = default;
  // Dropping the receiver closes the channel, so later sends do nothing.
  ~StopReceiver();

  // Ends on the first message or when every sender is gone.
  boost::asio::awaitable<void> wait() const;

 private:
  friend struct StopChannel;
  explicit StopReceiver(std::shared_ptr<detail::StopQueue> queue) : queue_(std::move(queue)) {}
  std::shared_ptr<detail::StopQueue> queue_;
};

struct StopChannel {
  StopSender sender;
  StopReceiver receiver;
  static StopChannel make(const boost::asio::any_io_executor& executor);
};

}  // namespace kelvra::engine
