// The engine set-up from the service's two documents.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/config/config.hpp"
#include "core/engine/engine_output.hpp"
#include "core/engine/engine_state.hpp"

namespace kelvra {

// Result codes of setup_engine.
inline constexpr std::int32_t kSetupOk = 0;
inline constexpr std::int32_t kSetupBadEnvironment = -1;  // not base64, or not a SurfaceEnv document
inline constexpr std::int32_t kSetupEnvironmentNotUtf8 = -2;
inline constexpr std::int32_t kSetupEnvironmentUndecryptable = -3;
inline constexpr std::int32_t kSetupBadConfig = 3;
inline constexpr std::int32_t kSetupFailed = 1;           // the context cannot be built
inline constexpr std::int32_t kSetupNoInterface = 2001;

// Decrypts and reads the environment document, reads the configuration, installs the
// account link, the link key and `output`, finds the default interface and builds the
// engine context. Returns one of the codes above; what failed behind a code is never
// shown.
std::int32_t setup_engine(std::string_view environment, std::string_view configuration,
                          std::shared_ptr<EngineOutput> output);

// Stores the environment and builds the context bound to the interface.
Status init_context(EngineEnv env, const config::Config& config, std::uint32_t interface_index);

}  // namespace kelvra
