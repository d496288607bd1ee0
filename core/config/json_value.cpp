/*
 * Parses a document into a JsonValue tree. The nlohmann parser pulls characters through a cursor
 * that writes its position into a shared counter, and the parser's events drive a builder that
 * places each value and stamps it with that counter. The counter is a local of parse_json_document
 * that both sides point to, so it must outlive them. An event that returns false stops the parse,
 * and the builder's message and the counter then give the error its text, line and column.
 */
#include "core/config/json_value.hpp"

#include <iterator>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/common/error_kinds.hpp"

namespace kelvra::config {

JsonValue::JsonValue() : storage_(nullptr) {}
JsonValue::JsonValue(Storage storage) : storage_(std::move(storage)) {}
JsonValue::JsonValue(const JsonValue&) = default;
JsonValue::JsonValue(JsonValue&&) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue&) = default;
JsonValue& JsonValue::operator=(JsonValue&&) noexcept = default;
JsonValue::~JsonValue() = default;

namespace {

// A character iterator that records how far the JSON reader has read, so every
// value can be given its end offset.
class CountingCursor {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // Copies share one counter, so the parser may copy its cursor; the copy advanced last determines
  // the count.
  CountingCursor(const char* at, const char* begin, std::size_t* consumed)
      : at_(at), begin_(begin), consumed_(consumed) {}

  reference operator*() const { return *at_; }
  CountingCursor& operator++() {
    ++at_;
    *consumed_ = static_cast<std::size_t>(at_ - begin_);
    return *this;
  }
  CountingCursor operator++(int) {
    CountingCursor before = *this;
    // Goes through the prefix form so that the counter is updated here too.
    ++*this;
    return before;
  }
  friend bool operator==(const CountingCursor& a, const CountingCursor& b) { return a.at_ == b.at_; }

 private:
  const char* at_;
  const char* begin_;
  std::size_t* consumed_;
};

// Builds the tree from the reader's events, keeping repeated member names.
class TreeBuilder {
 public:
  using json = nlohmann::json;

  explicit TreeBuilder(const std::size_t* consumed) : consumed_(consumed) {}

  bool null() { return add(nullptr); }
  bool boolean(bool v) { return add(v); }
  // The parser reports negative integers here and the others as unsigned, so -5 is held as int64
  // and 5 as uint64. Code that reads integers has to look at both alternatives.
  bool number_integer(json::number_integer_t v) { return add(std::int64_t{v}); }
  bool number_unsigned(json::number_unsigned_t v) { return add(std::uint64_t{v}); }
  bool number_float(json::number_float_t v, const std::string& text) { return add(JsonFloat{v, text}); }
  bool string(std::string& v) { return add(std::move(v)); }
  bool binary(json::binary_t&) { return fail_with("binary values are not JSON"); }

  bool start_object(std::size_t) { return open(JsonValue::Object{}); }
  bool start_array(std::size_t) { return open(JsonValue::Array{}); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& name) {
    auto& members = std::get<JsonValue::Object>(open_.back()->storage());
    // The null value is a placeholder that the next value event overwrites through place(). The
    // name's end is recorded now, because reading the value moves the counter on.
    members.push_back(JsonMember{std::move(name), *consumed_, JsonValue{}});
    return true;
  }

  bool parse_error(std::size_t, const std::string& last_token, const nlohmann::detail::exception&) {
    // Text after a finished root also ends up here, and `complete_` tells it from a broken value:
    // `1 2` gives "trailing characters", while an empty document gives "EOF while parsing a
    // value".
    if (complete_) message_ = "trailing characters";
    else if (last_token.empty() || last_token == "<end of input>") message_ = "EOF while parsing a value";
    else message_ = "syntax error at `" + last_token + "`";
    return false;
  }

  [[nodiscard]] const std::optional<std::string>& message() const { return message_; }
  // Leaves the root moved from, so call it once, after the parser has accepted the document.
  [[nodiscard]] JsonValue take_root() { return std::move(root_); }

 private:
  // Places a new value where the document is: the root, the next array element or
  // the value of the member whose name came last.
  JsonValue* place(JsonValue::Storage storage) {
    JsonValue* slot = nullptr;
    if (open_.empty()) {
      slot = &root_;
    } else if (auto* array = std::get_if<JsonValue::Array>(&open_.back()->storage())) {
      slot = &array->emplace_back();
    } else {
      slot = &std::get<JsonValue::Object>(open_.back()->storage()).back().value;
    }
    slot->storage() = std::move(storage);
    return slot;
  }

  bool add(JsonValue::Storage storage) {
    place(std::move(storage))->set_end_offset(*consumed_);
    // With no container open, the value just added was the root itself.
    if (open_.empty()) complete_ = true;
    return true;
  }

  bool open(JsonValue::Storage container) {
    // Checked before the container is placed: 128 may be open at once, and the 129th is refused.
    if (open_.size() >= kMaxJsonDepth) return fail_with("recursion limit exceeded");
    open_.push_back(place(std::move(container)));
    return true;
  }

  bool close() {
    // A container gets its end offset only here, once its closing bracket has been read; errors
    // such as a missing member point to it.
    open_.back()->set_end_offset(*consumed_);
    open_.pop_back();
    if (open_.empty()) complete_ = true;
    return true;
  }

  bool fail_with(std::string message) {
    message_ = std::move(message);
    return false;
  }

  const std::size_t* consumed_;
  JsonValue root_;
  // These point into the tree under `root_`. Only the innermost container grows, and growth
  // relocates its finished children, never an open container, so the pointers stay valid. Copying
  // or moving the builder midway would leave them aimed at the old root.
  std::vector<JsonValue*> open_;  // containers being filled, innermost last
  bool complete_ = false;
  std::optional<std::string> message_;
};

}  // namespace

Error json_error_at(std::string_view document, std::size_t offset, std::string_view message) {
  offset = std::min(offset, document.size());
  std::size_t line = 1;
  std::size_t column = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (document[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return json_error(message, line, column);
}

Result<JsonValue> parse_json_document(std::string_view text) {
  // The reader would skip a byte-order mark silently; a document must not carry one.
  if (text.starts_with("\xEF\xBB\xBF")) return fail(json_error_at(text, 1, "expected value"));

  std::size_t consumed = 0;
  TreeBuilder builder(&consumed);
  const char* begin = text.data();
  bool accepted = false;
  // Exceptions thrown during the parse become an ordinary error at the position reached, so
  // callers deal with a Result only.
  try {
    accepted = nlohmann::json::sax_parse(CountingCursor(begin, begin, &consumed),
                                         CountingCursor(begin + text.size(), begin, &consumed), &builder);
  } catch (const std::exception& e) {
    return fail(json_error_at(text, consumed, e.what()));
  }
  if (!accepted) return fail(json_error_at(text, consumed, builder.message().value_or("invalid JSON")));
  return builder.take_root();
}

}  // namespace kelvra::config
