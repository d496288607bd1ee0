#include "service/pipe_output.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace kelvra::service {

boost::asio::awaitable<Status> PipeOutput::send_event(EngineEvent event) {
  auto queue = slot_->current();
  if (!queue) co_return Status{};
  // Named, not a temporary: g++ 12 destroys temporaries of a co_await expression twice.
  AppMsg msg{Event{event_text(event)}};
  boost::system::error_code ignored;
  auto token = boost::asio::redirect_error(boost::asio::use_awaitable, ignored);
  co_await queue->async_send(boost::system::error_code{}, std::move(msg), token);
  co_return Status{};
}

boost::asio::awaitable<Status> PipeOutput::output_ready() { co_return Status{}; }

}  // namespace kelvra::service
