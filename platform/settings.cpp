/*
 * Looks settings up in the process environment at each call and returns copies.
 */
#include "platform/settings.hpp"

#include <cstdlib>

namespace kelvra::platform {

std::optional<std::string> setting(std::string_view name) {
  // getenv needs a terminated string, which a string_view does not promise.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::string setting_or(std::string_view name, std::string_view fallback) {
  return setting(name).value_or(std::string(fallback));
}

}  // namespace kelvra::platform
