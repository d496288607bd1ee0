/*
 * Holds the parts of the record reader that do not depend on the record type: the scalar readers
 * and the wording of refusals. A reader looks for the stored alternative it wants and converts
 * nothing; on a mismatch it describes the value found and lets the context turn the value's end
 * offset into a line and column.
 */
#include "core/config/record_reader.hpp"

#include <variant>

namespace kelvra::config {

namespace {

// How the refusal texts describe a value that was found.
std::string describe(const JsonValue& value) {
  // The visitor needs an overload for each alternative of JsonValue::Storage, so a new alternative
  // needs one here as well.
  struct Describe {
    std::string operator()(std::nullptr_t) const { return "null"; }
    std::string operator()(bool b) const { return b ? "boolean `true`" : "boolean `false`"; }
    std::string operator()(std::int64_t n) const { return "integer `" + std::to_string(n) + "`"; }
    std::string operator()(std::uint64_t n) const { return "integer `" + std::to_string(n) + "`"; }
    // Uses the number's original spelling, so `1.50` is quoted as `1.50`.
    std::string operator()(const JsonFloat& f) const { return "floating point `" + f.text + "`"; }
    std::string operator()(const std::string& s) const { return "string \"" + s + "\""; }
    std::string operator()(const JsonValue::Array&) const { return "sequence"; }
    std::string operator()(const JsonValue::Object&) const { return "map"; }
  };
  return std::visit(Describe{}, value.storage());
}

}  // namespace

Error invalid_type(const JsonValue& value, std::string_view expectation, const ReadContext& ctx) {
  return ctx.error_at("invalid type: " + describe(value) + ", expected " + std::string(expectation),
                      value.end_offset());
}

Result<std::string> read_string(const JsonValue& value, const ReadContext& ctx) {
  if (const auto* s = value.get_if<std::string>()) return *s;
  return fail(invalid_type(value, "a string", ctx));
}

Result<bool> read_bool(const JsonValue& value, const ReadContext& ctx) {
  // No coercion: 0 gives "invalid type: integer `0`, expected a boolean", and the string "true" is
  // refused too.
  if (const auto* b = value.get_if<bool>()) return *b;
  return fail(invalid_type(value, "a boolean", ctx));
}

// The range must include 0, because the unsigned branch compares with `max` alone and casts it to
// unsigned; a negative `max` would turn into a huge limit.
Result<std::int64_t> read_integer(const JsonValue& value, std::int64_t min, std::int64_t max,
                                  std::string_view type_name, const ReadContext& ctx) {
  auto out_of_range = [&] {
    return ctx.error_at("invalid value: " + describe(value) + ", expected " + std::string(type_name),
                        value.end_offset());
  };
  if (const auto* n = value.get_if<std::int64_t>()) {
    // For i8, with limits -128 and 127, -129 is refused here and 200 in the branch below, both as
    // an invalid value rather than an invalid type.
    if (*n < min || *n > max) return fail(out_of_range());
    return *n;
  }
  if (const auto* n = value.get_if<std::uint64_t>()) {
    // Comparing as unsigned before the cast keeps numbers above INT64_MAX from wrapping to
    // negative ones.
    if (*n > static_cast<std::uint64_t>(max)) return fail(out_of_range());
    return static_cast<std::int64_t>(*n);
  }
  return fail(invalid_type(value, type_name, ctx));
}

namespace detail {

// `members` is the full member count, even where trailing defaulted members could have been left
// off.
std::string length_message(std::size_t length, std::string_view record_name, std::size_t members) {
  return "invalid length " + std::to_string(length) + ", expected struct " + std::string(record_name) + " with " +
         std::to_string(members) + " elements";
}

}  // namespace detail

}  // namespace kelvra::config
