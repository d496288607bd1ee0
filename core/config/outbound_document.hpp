// The line document: one proxy line with its server link.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/common/error.hpp"

namespace kelvra::config {

struct Outbound {
  std::int64_t id = 0;   // line id, sent in flow events and reports
  std::string tag;       // the line's name
  std::string settings;  // server link; "enc://" links are decrypted by the caller
  std::string type;      // "share" marks a shared line
  friend bool operator==(const Outbound&, const Outbound&) = default;
};

// Reads one line document. Failure: the JSON error of the configuration area.
Result<Outbound> parse_outbound(std::string_view text);

}  // namespace kelvra::config
