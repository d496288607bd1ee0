// Errors of the configuration readers.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/common/error.hpp"
#include "core/config/json_value.hpp"

namespace kelvra {

// Provisional home of the configuration error kinds until the shared kinds land.
enum class ConfigErrorKind : std::uint8_t {
  Join,
  Json,
  ConfigFileNotFound,
  JsonParam,
  QuotedText,
  QuotedDetail,
};

}  // namespace kelvra

namespace kelvra::config {

// A refused document: `message`, followed by " at line L column C" when the line is
// known (not 0).
Error json_error(std::string_view message, TextPosition where);

}  // namespace kelvra::config
