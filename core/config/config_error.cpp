#include "core/config/config_error.hpp"

#include <string>

namespace kelvra::config {

Error json_error(std::string_view message, TextPosition where) {
  std::string text(message);
  if (where.line != 0)
    text += " at line " + std::to_string(where.line) + " column " + std::to_string(where.column);
  return Error(ConfigErrorKind::Json, std::move(text));
}

}  // namespace kelvra::config
