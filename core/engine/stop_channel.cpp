/*
 * Carries the stop signal of a run over a channel with room for one message. Sender copies share a
 * life object whose end closes the channel, and the receiver closes it from its side, so neither
 * end waits for one that is gone.
 */
#include "core/engine/stop_channel.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace kelvra::engine {

namespace detail {
// Closing hangs on this object rather than on the queue pointer, because the receiver holds the
// queue too and would keep it open.
struct StopSenderLife {
  explicit StopSenderLife(std::shared_ptr<StopQueue> stop_queue) : queue(std::move(stop_queue)) {}
  ~StopSenderLife() { queue->close(); }
  std::shared_ptr<StopQueue> queue;
};
}  // namespace detail

StopChannel StopChannel::make(const boost::asio::any_io_executor& executor) {
  auto queue = std::make_shared<detail::StopQueue>(executor, 1);
  StopSender sender;
  sender.queue_ = queue;
  sender.life_ = std::make_shared<detail::StopSenderLife>(queue);
  return StopChannel{std::move(sender), StopReceiver(std::move(queue))};
}

boost::asio::awaitable<void> StopSender::send() const {
  boost::system::error_code ignored;
  auto token = boost::asio::redirect_error(boost::asio::use_awaitable, ignored);
  co_await queue_->async_send(boost::system::error_code{}, std::uint8_t{1}, token);
}

StopReceiver::~StopReceiver() {
  // A moved-from receiver has no queue and must not close the one it handed over.
  if (queue_) queue_->close();
}

boost::asio::awaitable<void> StopReceiver::wait() const {
  boost::system::error_code ignored;
  auto token = boost::asio::redirect_error(boost::asio::use_awaitable, ignored);
  // A message and a closed channel end the wait alike, since the error is ignored.
  co_await queue_->async_receive(token);
}

}  // namespace kelvra::engine
