// The flow task's events, sent through the engine's event output.
#pragma once

#include <memory>

#include "core/engine/engine_output.hpp"
#include "core/engine/flow_tick.hpp"

namespace kelvra {

// Adapts the engine's event output to the interface of the flow task: each call wraps its values
// in the matching event, awaits the send and drops the result, so a failed send result does not
// reach the flow task. It shares ownership of the output.
class EngineFlowTickOutput final : public FlowTickOutput {
 public:
  explicit EngineFlowTickOutput(std::shared_ptr<EngineOutput> output) : output_(std::move(output)) {}

  boost::asio::awaitable<void> send_flow(std::int64_t line_id, std::uint64_t rx, std::uint64_t tx) override {
    (void)co_await output_->send_event(FlowEvent{line_id, rx, tx});
  }
  boost::asio::awaitable<void> send_sync(account::QuotaSync sync) override {
    (void)co_await output_->send_event(SyncEvent{sync.id, sync.flow, sync.pflow});
  }
  boost::asio::awaitable<void> send_terminal() override { (void)co_await output_->send_event(TerminalEvent{}); }

 private:
  std::shared_ptr<EngineOutput> output_;
};

}  // namespace kelvra
