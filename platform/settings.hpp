// Deployment settings: environment variables named KELVRA_*, listed in docs/settings.md.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvra::platform {

// The value of the setting `name` (for example "KELVRA_PIPE_PATH"), or nothing when
// it is unset or empty.
std::optional<std::string> setting(std::string_view name);

// The value of the setting, or `fallback` when it is unset or empty.
std::string setting_or(std::string_view name, std::string_view fallback);

}  // namespace kelvra::platform
