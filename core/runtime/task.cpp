#include "core/runtime/task.hpp"

#include <boost/asio/redirect_error.hpp>

namespace kelvra {

boost::asio::awaitable<void> TaskHandle::wait() const {
  if (!state_) co_return;
  auto state = state_;
  if (state->finished.load(std::memory_order_acquire)) co_return;
  boost::system::error_code ec;
  // Nothing is ever sent: the receive ends when the channel is closed at the task's end.
  co_await state->finished_channel.async_receive(
      boost::asio::redirect_error(boost::asio::use_awaitable, ec));
}

}  // namespace kelvra
