#include "core/routing/context.hpp"
#include "core/engine/build_inbounds.hpp"
#include "core/engine/engine_control.hpp"
#include "core/engine/engine_state.hpp"
#include "core/engine/flow_tick.hpp"
#include "core/engine/proxy_mode.hpp"
#include "core/proxy/ping.hpp"

namespace kelvra {

RunPlan make_run_plan(std::vector<Inbound> inbounds, std::shared_ptr<AppContext> context,
                      std::shared_ptr<FocusSlot> focus, std::shared_ptr<EngineOutput> output,
                      std::shared_ptr<account::FlowHandler> flow, std::int64_t line_id, bool shared_line) {
  RunPlan plan;
  plan.output = output;
  plan.build = [inbounds = std::move(inbounds), context, focus]() {
    return build_inbounds(inbounds, context, focus);
  };
  plan.flow = [context, flow, output, line_id, shared_line]() {
    FlowTick tick;
    tick.line_id = line_id;
    tick.shared_line = shared_line;
    tick.counter = context->flow;
    tick.flow_handler = flow;
    tick.output = output;
    return flow_tick_task(std::move(tick));
  };
  return plan;
}

void set_proxy_mode(std::uint8_t mode) {
  auto& shared = engine_state();
  std::shared_lock lock(shared.lock);
  if (!shared.state.context) return;
  shared.state.context->control->proxy_mode.store(static_cast<std::int8_t>(mode), std::memory_order_relaxed);
}

boost::asio::awaitable<void> ping_outbound_task(std::shared_ptr<AppContext> context, std::string tag,
                                                OutboundSettings settings, std::shared_ptr<EngineOutput> output) {
  PingEnv env;
  env.dns = context->dns;
  env.connect_opts = context->options.connect;
  co_await ping_outbound(std::move(tag), std::move(settings), std::move(env), std::move(output));
}

}  // namespace kelvra
