// A small JSON tree for the engine's documents.
//
// Unlike a general-purpose JSON object, this tree keeps every member of an object
// in document order, repeated names included, so the record readers can refuse a
// member given twice. Each value remembers where it ended in the text, so errors
// can name the line and column of the refusal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/common/error.hpp"

namespace kelvra::config {

// Nesting deeper than this many arrays and objects is refused.
inline constexpr std::size_t kMaxJsonDepth = 128;

struct JsonMember;

// A number written with a fraction or an exponent, or too large for 64 bits.
struct JsonFloat {
  double value = 0;
  std::string text;  // as written in the document
};

class JsonValue {
 public:
  using Array = std::vector<JsonValue>;
  using Object = std::vector<JsonMember>;  // document order, repeated names kept
  using Storage =
      std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, JsonFloat, std::string, Array, Object>;

  // Defined where JsonMember is complete.
  JsonValue();
  explicit JsonValue(Storage storage);
  JsonValue(const JsonValue&);
  JsonValue(JsonValue&&) noexcept;
  JsonValue& operator=(const JsonValue&);
  JsonValue& operator=(JsonValue&&) noexcept;
  ~JsonValue();

  [[nodiscard]] const Storage& storage() const { return storage_; }
  [[nodiscard]] Storage& storage() { return storage_; }

  template <class T>
  [[nodiscard]] const T* get_if() const {
    return std::get_if<T>(&storage_);
  }
  [[nodiscard]] bool is_null() const { return std::holds_alternative<std::nullptr_t>(storage_); }

  // Offset in the document just past this value.
  [[nodiscard]] std::size_t end_offset() const { return end_offset_; }
  void set_end_offset(std::size_t offset) { end_offset_ = offset; }

 private:
  Storage storage_;
  std::size_t end_offset_ = 0;
};

struct JsonMember {
  std::string name;
  std::size_t name_end_offset = 0;  // offset just past the member's name
  JsonValue value;
};

// The JSON error of the configuration area for a refusal just before `offset` in
// `document`: the message followed by its line and column.
Error json_error_at(std::string_view document, std::size_t offset, std::string_view message);

// Parses one whole JSON document: one value, with only JSON white space around it.
// A leading byte-order mark and nesting deeper than kMaxJsonDepth are refused.
// Failure: the JSON error of the configuration area, with its line and column.
Result<JsonValue> parse_json_document(std::string_view text);

}  // namespace kelvra::config
