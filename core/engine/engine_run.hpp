// One run of the engine: one task tree on the engine runtime.
//
// The main task waits (bounded) until the previous run has released its listeners and
// adapter, builds the run's inbounds while watching for a stop, then runs the stop
// wait, the servers and the flow task side by side; the first of them to end ends the
// run and the others are cancelled and awaited. "Started" goes out one second after
// the start, and only once the inbounds stand and the run is alive; a failed build
// sends "Terminal" instead.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "core/common/error.hpp"
#include "core/engine/stop_channel.hpp"
#include "core/inbound/inbound_server.hpp"
#include "core/proxy/engine_output.hpp"
#include "core/runtime/task.hpp"

namespace kelvra::engine {

// What the run needs from the engine; the start fills it with the real build and
// flow task, tests with their own.
struct RunPlan {
  std::function<boost::asio::awaitable<Result<inbound::BuiltInbounds>>()> build;
  std::function<boost::asio::awaitable<Status>()> flow;
  std::shared_ptr<proxy::EngineOutput> output;
  std::chrono::steady_clock::duration started_delay = std::chrono::seconds(1);
  // How long the run waits for the previous one before cancelling it, and then for
  // the cancelled run to end.
  std::chrono::steady_clock::duration previous_grace = std::chrono::seconds(5);
};

struct RunControl {
  StopReceiver stop;
  std::shared_ptr<runtime::TaskHandle> previous;  // the run before this one, if any
};

// Ends with success, or with the build's error as an InboundErr engine error.
boost::asio::awaitable<Status> engine_main_task(RunControl control, RunPlan plan);

// Serves every built server side by side until the first ends; the others are then
// cancelled. Success when that server ended with success, else its error.
boost::asio::awaitable<Status> run_inbounds(inbound::BuiltInbounds built);

}  // namespace kelvra::engine
