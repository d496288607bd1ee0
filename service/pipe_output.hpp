// The service's event sink: each engine event becomes an `Event` message with the
// event's text, queued for the current pipe client. Events that find no client, or
// whose client leaves while they wait for room, are discarded.
#pragma once

#include <memory>

#include "core/engine/engine_output.hpp"
#include "service/client_sender_slot.hpp"

namespace kelvra::service {

class PipeOutput final : public EngineOutput {
 public:
  explicit PipeOutput(std::shared_ptr<ClientSenderSlot> slot) : slot_(std::move(slot)) {}

  boost::asio::awaitable<Status> send_event(EngineEvent event) override;
  boost::asio::awaitable<Status> output_ready() override;

 private:
  std::shared_ptr<ClientSenderSlot> slot_;
};

}  // namespace kelvra::service
