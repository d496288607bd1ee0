// The one reader of JSON text in the interface. Every JSON the interface takes from
// outside (account answers, the cached site settings, route parameters, documents it
// reads back) goes through it, so nesting is bounded before anything recursive (a
// serializer, a record reader) ever sees the value: a hostile answer of a few hundred
// kilobytes of "[" must not exhaust the stack.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kelvra::ui {

// Deeper than any document the interface exchanges (the deepest, a line document in a
// site-settings answer, is under ten levels).
inline constexpr int kJsonDepthLimit = 64;

// The parsed value, or nothing when the text is not one JSON value or nests arrays and
// objects deeper than kJsonDepthLimit.
std::optional<nlohmann::json> parseJsonText(std::string_view text);
// The same, keeping the objects' key order (for documents the interface passes on).
std::optional<nlohmann::ordered_json> parseOrderedJsonText(std::string_view text);

}  // namespace kelvra::ui
