/*
 * Binds the parts of a run into the two functions of a RunPlan and sets the proxy mode of the
 * current context. Nothing is built or started by make_run_plan itself: the inbounds and the flow
 * task come into being when the plan's functions are called. The closures share ownership of the
 * context, output and flow handler, which therefore live at least as long as the plan.
 */
#include "core/app/context.hpp"
#include "core/engine/build_inbounds.hpp"
#include "core/engine/engine_control.hpp"
#include "core/engine/engine_state.hpp"
#include "core/engine/flow_tick.hpp"
#include "core/engine/flow_tick_output.hpp"
#include "core/engine/proxy_mode.hpp"

namespace kelvra {

RunPlan make_run_plan(std::vector<Inbound> inbounds, std::shared_ptr<AppContext> context,
                      std::shared_ptr<FocusSlot> focus, std::shared_ptr<EngineOutput> output,
                      std::shared_ptr<account::FlowHandler> flow, std::int64_t line_id, bool shared_line) {
  RunPlan plan;
  plan.output = output;
  // The list is moved into the closure, so the plan does not depend on the caller's copy.
  plan.build = [inbounds = std::move(inbounds), context, focus]() {
    return build_inbounds(inbounds, context, focus);
  };
  plan.flow = [context, flow, output, line_id, shared_line]() {
    FlowTick tick;
    tick.line_id = line_id;
    tick.shared_line = shared_line;
    // The readers hold the counter by shared pointer and load it at each call, so every tick sees
    // the current totals.
    auto counter = context->flow;
    tick.totals.downloaded = [counter] { return counter->downloaded.load(std::memory_order_relaxed); };
    tick.totals.uploaded = [counter] { return counter->uploaded.load(std::memory_order_relaxed); };
    tick.flow_handler = flow;
    tick.output = std::make_shared<EngineFlowTickOutput>(output);
    return flow_tick_task(std::move(tick));
  };
  return plan;
}

// The byte is reinterpreted as signed: 1 stays 1, while 255 is stored as -1.
void set_proxy_mode(std::uint8_t mode) {
  auto& shared = engine_state();
  std::shared_lock lock(shared.lock);
  if (!shared.state.context) return;
  shared.state.context->control->proxy_mode.store(static_cast<std::int8_t>(mode), std::memory_order_relaxed);
}

boost::asio::awaitable<void> ping_outbound_task(std::shared_ptr<AppContext>, std::string tag, OutboundSettings,
                                                std::shared_ptr<EngineOutput> output) {
  // The probe itself belongs to the local-proxy area's latency test; until it is
  // wired here every test reports that it did not complete.
  (void)co_await output->send_event(PingEvent{std::move(tag), -1});
}

}  // namespace kelvra
