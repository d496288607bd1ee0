// The engine's process-wide state.
//
// `EngineState` (environment, focus slot, runtime, context, event output, account
// link) sits behind a read-write lock and is created on first use, with the runtime
// of four worker threads that lasts as long as the process. `LinkKey` holds the key
// of "enc://" server links. Whoever takes more than one lock takes the state first,
// then the engine handle, then nothing else.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "core/account/flow_handler.hpp"
#include "core/proxy/engine_output.hpp"
#include "core/proxy/focus_slot.hpp"
#include "core/proxy/probe_queue.hpp"
#include "core/runtime/runtime.hpp"

namespace kelvra::routing {
struct AppContext;
}

namespace kelvra::engine {

// The part of the environment document the engine keeps.
struct EngineEnv {
  std::string token;
  std::filesystem::path rpath;  // the rule folder is rpath/acl
  std::int64_t uid = 0;
};

struct EngineState {
  std::optional<EngineEnv> env;
  std::shared_ptr<proxy::FocusSlot> focus = std::make_shared<proxy::FocusSlot>();
  std::shared_ptr<runtime::Runtime> runtime;
  std::shared_ptr<routing::AppContext> context;
  std::shared_ptr<proxy::EngineOutput> output;
  std::shared_ptr<account::FlowHandler> flow;
  // The latency probes of every ping request, bounded together.
  std::shared_ptr<proxy::ProbeQueue> probes = std::make_shared<proxy::ProbeQueue>();
};

struct SharedEngineState {
  std::shared_mutex lock;
  EngineState state;
};

// The process-wide state; the first call builds it and starts the runtime.
SharedEngineState& engine_state();

struct LinkKey {
  std::shared_mutex lock;
  std::optional<std::string> text;
};

LinkKey& link_key();

// The current key text, read under the lock.
std::optional<std::string> current_link_key();

}  // namespace kelvra::engine
