/*
 * Parses JSON text in two passes over the same input. The first builds no value and stops at a
 * syntax error or too deep a nesting; only text that passes is parsed into a value, with or
 * without key order kept.
 */
#include "ui/foundation/api/json_text.hpp"

#include <string>

namespace kelvra::ui {

namespace {

// A first pass that only checks the text and its depth; nlohmann's own parser is not
// recursive, but everything that later walks the value is.
class DepthCheck {
 public:
  using json = nlohmann::json;
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(json::number_integer_t) { return true; }
  bool number_unsigned(json::number_unsigned_t) { return true; }
  bool number_float(json::number_float_t, const std::string&) { return true; }
  bool string(std::string&) { return true; }
  bool binary(json::binary_t&) { return true; }
  // Returning false aborts the pass. The count is of open containers, arrays and objects together,
  // so "[[],[]]" peaks at 2, 64 nested levels pass and the 65th is refused.
  bool start_object(std::size_t) { return ++depth_ <= kJsonDepthLimit; }
  bool end_object() {
    // Without this step, siblings would add up and a long flat list of objects would hit the
    // limit.
    --depth_;
    return true;
  }
  bool start_array(std::size_t) { return ++depth_ <= kJsonDepthLimit; }
  bool end_array() {
    --depth_;
    return true;
  }
  bool key(std::string&) { return true; }
  // Returning false makes sax_parse report failure without throwing.
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) { return false; }

 private:
  int depth_ = 0;
};

template <class Json>
std::optional<Json> parseBounded(std::string_view text) {
  DepthCheck check;
  if (!nlohmann::json::sax_parse(text, &check)) return std::nullopt;
  // The last argument turns exceptions off, so a failed parse comes back as a discarded value,
  // tested next.
  auto value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<nlohmann::json> parseJsonText(std::string_view text) { return parseBounded<nlohmann::json>(text); }

std::optional<nlohmann::ordered_json> parseOrderedJsonText(std::string_view text) {
  return parseBounded<nlohmann::ordered_json>(text);
}

}  // namespace kelvra::ui
