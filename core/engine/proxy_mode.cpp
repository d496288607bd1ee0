/*
 * Switches the proxy mode of the current context. A shared lock is enough, because only an atomic
 * inside the context changes, not the state itself.
 */
#include "core/engine/proxy_mode.hpp"

#include <atomic>
#include <mutex>
#include <shared_mutex>

#include "core/engine/engine_state.hpp"
#include "core/routing/context.hpp"

namespace kelvra::engine {

void set_proxy_mode(std::uint8_t mode) {
  auto& shared = engine_state();
  std::shared_lock lock(shared.lock);
  if (!shared.state.context) return;
  shared.state.context->control->proxy_mode.store(static_cast<std::int8_t>(mode), std::memory_order_relaxed);
}

}  // namespace kelvra::engine
