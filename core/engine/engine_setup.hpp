// The engine set-up from the service's two documents.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "core/account/account_reporter.hpp"
#include "core/config/config.hpp"
#include "core/config/surface_env.hpp"
#include "core/engine/engine_state.hpp"
#include "core/proxy/engine_output.hpp"

namespace kelvra::engine {

// Result codes of setup_engine.
inline constexpr std::int32_t kSetupOk = 0;
inline constexpr std::int32_t kSetupBadEnvironment = -1;  // not base64, or not a SurfaceEnv document
inline constexpr std::int32_t kSetupEnvironmentNotUtf8 = -2;
inline constexpr std::int32_t kSetupEnvironmentUndecryptable = -3;
inline constexpr std::int32_t kSetupBadConfig = 3;
inline constexpr std::int32_t kSetupFailed = 1;  // the context cannot be built

// Decrypts and reads the environment document, reads the configuration, installs the
// account link, the link key and `output`, finds the default interface and builds the
// engine context. Returns one of the codes above; what failed behind a code is never
// shown. Without a usable interface the context is built all the same, its sockets not
// pinned (`interface_index` empty): a start then finds out and refuses.
std::int32_t setup_engine(std::string_view environment, std::string_view configuration,
                          std::shared_ptr<proxy::EngineOutput> output);

// The account link of a set-up, from the environment document. Its reports leave
// through the engine's direct path: names looked up with the resolvers of the context
// the engine state holds at each report, sockets pinned to the default interface, so
// in TUN mode they never enter the adapter or the rules. (A proxy named by https_proxy
// is reached the same way.)
std::shared_ptr<account::AccountReporter> make_account_link(const config::SurfaceEnv& env);

// Stores the environment and builds the context bound to the interface (none: not bound).
Status init_context(EngineEnv env, const config::Config& config, std::optional<std::uint32_t> interface_index);

}  // namespace kelvra::engine
