/*
 * Carries out the engine's commands: start, stop, stop with a wait, and latency tests. Start, stop
 * and ping read the shared engine state under a shared lock, queue work on the runtime's executor
 * and return before that work is done; its results go out as events through the engine output. A
 * start puts the new outbound in the focus slot, packs what the run needs into a RunPlan and gives
 * it to the process-wide EngineHandle, which keeps the means to stop it. Queued work holds its own
 * shared pointers, so it does not depend on the lock.
 */
#include "core/engine/engine_control.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/common/error_kinds.hpp"
#include "core/engine/build_inbounds.hpp"
#include "core/engine/engine_handle.hpp"
#include "core/engine/engine_state.hpp"
#include "core/engine/flow_tick.hpp"
#include "core/outbound/server_link.hpp"
#include "core/proxy/ping.hpp"
#include "core/routing/context.hpp"

namespace kelvra::engine {

namespace {

// Takes both arguments by value: the coroutine may run after its caller has returned, and keeps
// them in its frame. The result of the send is dropped.
boost::asio::awaitable<void> send_event_task(std::shared_ptr<proxy::EngineOutput> output, proxy::EngineEvent event) {
  (void)co_await output->send_event(std::move(event));
}

// The run of a start: how it builds its inbounds and runs its flow task.
RunPlan make_run_plan(std::vector<inbound::Inbound> inbounds, std::shared_ptr<routing::AppContext> context,
                      std::shared_ptr<proxy::FocusSlot> focus, std::shared_ptr<proxy::EngineOutput> output,
                      std::shared_ptr<account::FlowHandler> flow, std::int64_t line_id, bool shared_line) {
  RunPlan plan;
  plan.output = output;
  // A call sees the captured list as const and so passes a copy; the build coroutine owns its list
  // and leaves the plan's own intact.
  plan.build = [inbounds = std::move(inbounds), context, focus]() { return build_inbounds(inbounds, context, focus); };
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

// The latency test of one outbound; sends exactly one `Ping` event.
boost::asio::awaitable<void> ping_outbound_task(std::shared_ptr<routing::AppContext> context, std::string tag,
                                                outbound::OutboundSettings settings,
                                                std::shared_ptr<proxy::EngineOutput> output) {
  proxy::PingEnv env;
  env.dns = context->dns;
  env.connect_opts = context->options.connect;
  co_await proxy::ping_outbound(std::move(tag), std::move(settings), std::move(env), std::move(output));
}

}  // namespace

Result<bool> engine_is_running() { return engine_handle().running(); }

Status stop_engine() {
  auto& shared = engine_state();
  std::shared_lock state_lock(shared.lock);
  const auto executor = shared.state.runtime->executor();
  engine_handle().stop(executor);
  // Without an output there is nowhere to report to, and the stop still counts as done.
  if (shared.state.output)
    runtime::spawn_detached(executor, send_event_task(shared.state.output, proxy::TerminalEvent{}));
  return {};
}

Status start_engine(std::vector<inbound::Inbound> inbounds, config::Outbound outbound) {
  auto& shared = engine_state();
  std::shared_lock state_lock(shared.lock);
  const EngineState& state = shared.state;
  const auto executor = state.runtime->executor();
  // The old run is told to stop before any check, so a start that fails below still leaves the
  // engine stopped.
  engine_handle().stop(executor);
  if (!state.context) return fail(make_error(EngineErrorKind::SetupEnv, "runtime start,but context not set"));
  if (!state.output) return fail(make_error(EngineErrorKind::SetupEnv, "runtime start,but output not set"));
  if (!state.flow) return fail(make_error(EngineErrorKind::SetupEnv, "runtime start,but flow not set"));

  auto settings = outbound::parse_server_link(outbound.settings);
  if (!settings) return fail(std::move(settings.error()).wrap(EngineErrorKind::OutboundErr));
  // Stored only after the link has parsed and before the run is spawned, so the new run finds its
  // own outbound in the slot.
  state.focus->store(
      std::make_shared<const proxy::FocusOutbound>(proxy::FocusOutbound{outbound.tag, std::move(*settings)}));

  const bool shared_line = outbound.type == "share";
  RunPlan plan = make_run_plan(std::move(inbounds), state.context, state.focus, state.output, state.flow, outbound.id,
                               shared_line);
  engine_handle().start(
      executor, [plan = std::move(plan)](RunControl control) { return engine_main_task(std::move(control), plan); });
  return {};
}

bool stop_engine_and_wait(std::chrono::steady_clock::duration limit) {
  (void)stop_engine();
  // stop_engine has released the state lock by now, so other calls are not held up by it while
  // this one waits.
  return engine_handle().wait_for_last_run(limit);
}

Status ping_outbounds(std::vector<config::Outbound> outbounds) {
  auto& shared = engine_state();
  std::shared_lock state_lock(shared.lock);
  const EngineState& state = shared.state;
  if (!state.context)
    return fail(make_error(EngineErrorKind::SetupEnv, "ping in runtime ,but runtime not set context "));
  if (!state.output) return fail(make_error(EngineErrorKind::SetupEnv, "ping in runtime ,but runtime not set output "));
  const auto executor = state.runtime->executor();
  for (auto& outbound : outbounds) {
    auto settings = outbound::parse_server_link(outbound.settings);
    if (!settings) {
      // A bad link does not end the call: the remaining outbounds are still tested and the
      // returned status is still success.
      runtime::spawn_detached(executor, send_event_task(state.output, proxy::PingEvent{std::move(outbound.tag), -2}));
      continue;
    }
    // Past the queue's bound a probe is answered at once as failed.
    auto refused_tag = outbound.tag;
    // The tag moves into the probe here, which is why refused_tag was copied first: the refusal
    // below still needs it.
    proxy::ProbeQueue::Probe probe = [context = state.context, tag = std::move(outbound.tag),
                                      line = std::move(*settings), output = state.output]() {
      return ping_outbound_task(context, tag, line, output);
    };
    if (!state.probes->submit(executor, std::move(probe)))
      runtime::spawn_detached(executor, send_event_task(state.output, proxy::PingEvent{std::move(refused_tag), -1}));
  }
  return {};
}

}  // namespace kelvra::engine
