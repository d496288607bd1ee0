// The service's event sink: each engine event becomes an `Event` message with the
// event's text, queued for the current pipe client. Events that find no client, or
// whose client leaves while they wait for room, are discarded.
//
// What waits for a client that does not read is bounded, and the flow tick never
// waits on one:
// - `Flow` and `Sync` are queued only when there is room; otherwise they are dropped
//   (the next tick sends fresh totals).
// - `Terminal` that finds no room waits for it in a task of its own, so neither the
//   flow tick nor the end of a run waits on the client.
// - `Started` and `Ping` wait for room as senders of a bounded queue do.
// At most `max_waiting` events wait for room at once; an event beyond that is dropped.
// A client that stays stuck is disconnected by the pipe server, which releases them.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "core/proxy/engine_output.hpp"
#include "service/client_sender_slot.hpp"

namespace kelvra::service {

inline constexpr std::size_t kMaxWaitingEvents = 1024;

class PipeOutput final : public proxy::EngineOutput {
 public:
  explicit PipeOutput(std::shared_ptr<ClientSenderSlot> slot, std::size_t max_waiting = kMaxWaitingEvents)
      : slot_(std::move(slot)), max_waiting_(max_waiting) {}

  boost::asio::awaitable<Status> send_event(proxy::EngineEvent event) override;
  boost::asio::awaitable<Status> output_ready() override;

  // Events waiting for room now.
  std::size_t waiting() const { return waiting_->load(std::memory_order_relaxed); }

 private:
  std::shared_ptr<ClientSenderSlot> slot_;
  std::size_t max_waiting_;
  // Shared with the waits that run aside, which may outlive the sink.
  std::shared_ptr<std::atomic<std::size_t>> waiting_ = std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace kelvra::service
