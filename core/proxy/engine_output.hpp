// Where the engine's events go. The engine holds one shared sink and never knows
// what is behind it; the service's sink queues the event texts for the pipe client.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "core/common/error.hpp"
#include "core/proxy/engine_event.hpp"

namespace kelvra::proxy {

class EngineOutput {
 public:
  virtual ~EngineOutput() = default;
  // Every caller ignores the result; a sink may drop events it cannot deliver.
  virtual boost::asio::awaitable<Status> send_event(EngineEvent event) = 0;
  // Completes once the sink can take events.
  virtual boost::asio::awaitable<Status> output_ready() = 0;
};

}  // namespace kelvra::proxy
