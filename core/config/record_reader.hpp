// Reads the engine's JSON records from a parsed document.
//
// Every record is accepted as an object with named members or as an array of the
// member values in declared order. A record type declares its shape by
// specialising RecordShape<R>:
//
//   template <> struct RecordShape<UserInfo> {
//     static constexpr std::string_view name = "UserInfo";
//     static constexpr std::array members = {
//         required<&UserInfo::uid>("uid"), optional<&UserInfo::note>("note"),
//         with_default<&UserInfo::mode, default_mode>("mode")};
//   };
//
// Optional members are std::optional fields (absent or null: not set); defaulted
// members take their default when absent (object form) or left off the end of the
// array. Unknown object members are skipped; a repeated known member, a missing
// required member, an array of the wrong length and a value of the wrong type are
// refused with the texts of the JSON error.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/common/error.hpp"
#include "core/config/json_value.hpp"

namespace kelvra::config {

// The document being read, for the line and column of a refusal.
class ReadContext {
 public:
  explicit ReadContext(std::string_view text) : text_(text) {}
  [[nodiscard]] Error error_at(std::string_view message, std::size_t offset) const {
    return json_error_at(text_, offset, message);
  }

 private:
  std::string_view text_;
};

template <class R>
struct RecordShape;  // specialised by each record type

template <class R>
concept JsonRecord = requires {
  RecordShape<R>::name;
  RecordShape<R>::members;
};

enum class Presence : std::uint8_t { Required, Optional, Defaulted };

template <class R>
struct MemberSpec {
  std::string_view name;
  Presence presence;
  Status (*read)(const JsonValue&, R&, const ReadContext&);
  void (*set_default)(R&);
};

// "invalid type: <what the value is>, expected <expectation>".
Error invalid_type(const JsonValue& value, std::string_view expectation, const ReadContext& ctx);

Result<std::string> read_string(const JsonValue& value, const ReadContext& ctx);
Result<bool> read_bool(const JsonValue& value, const ReadContext& ctx);
// A JSON integer within [min, max]; `type_name` names the width ("i64", "i8").
Result<std::int64_t> read_integer(const JsonValue& value, std::int64_t min, std::int64_t max,
                                  std::string_view type_name, const ReadContext& ctx);

template <class T>
Result<T> read_value(const JsonValue& value, const ReadContext& ctx);

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

template <class M>
struct member_types;
template <class R, class V>
struct member_types<V R::*> {
  using record = R;
  using value = V;
};

template <auto Field>
Status read_into(const JsonValue& value, typename member_types<decltype(Field)>::record& record,
                 const ReadContext& ctx) {
  using V = typename member_types<decltype(Field)>::value;
  auto read = read_value<V>(value, ctx);
  if (!read) return fail(std::move(read.error()));
  record.*Field = std::move(*read);
  return {};
}

std::string length_message(std::size_t length, std::string_view record_name, std::size_t members);

}  // namespace detail

template <auto Field>
constexpr auto required(std::string_view name) {
  using R = typename detail::member_types<decltype(Field)>::record;
  return MemberSpec<R>{name, Presence::Required, &detail::read_into<Field>, nullptr};
}

template <auto Field>
constexpr auto optional(std::string_view name) {
  using R = typename detail::member_types<decltype(Field)>::record;
  static_assert(detail::is_optional<typename detail::member_types<decltype(Field)>::value>::value,
                "an optional member is a std::optional field");
  return MemberSpec<R>{name, Presence::Optional, &detail::read_into<Field>, nullptr};
}

// `Default` is a function without arguments that gives the member's default value.
template <auto Field, auto Default>
constexpr auto with_default(std::string_view name) {
  using R = typename detail::member_types<decltype(Field)>::record;
  return MemberSpec<R>{name, Presence::Defaulted, &detail::read_into<Field>,
                       [](R& record) { record.*Field = Default(); }};
}

template <JsonRecord R>
Result<R> read_record(const JsonValue& value, const ReadContext& ctx) {
  constexpr auto& members = RecordShape<R>::members;
  constexpr std::size_t count = members.size();
  constexpr std::string_view name = RecordShape<R>::name;
  R record{};

  if (const auto* object = value.get_if<JsonValue::Object>()) {
    std::array<bool, count> seen{};
    for (const JsonMember& member : *object) {
      std::size_t i = 0;
      while (i < count && members[i].name != member.name) ++i;
      if (i == count) continue;  // not ours: skipped
      if (seen[i]) return fail(ctx.error_at("duplicate field `" + member.name + "`", member.name_end_offset));
      seen[i] = true;
      if (auto read = members[i].read(member.value, record, ctx); !read) return fail(read.error());
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (seen[i]) continue;
      if (members[i].presence == Presence::Required)
        return fail(ctx.error_at("missing field `" + std::string(members[i].name) + "`", value.end_offset()));
      if (members[i].presence == Presence::Defaulted) members[i].set_default(record);
    }
    return record;
  }

  if (const auto* array = value.get_if<JsonValue::Array>()) {
    for (std::size_t i = 0; i < count; ++i) {
      if (i < array->size()) {
        if (auto read = members[i].read((*array)[i], record, ctx); !read) return fail(read.error());
      } else if (members[i].presence == Presence::Defaulted) {
        members[i].set_default(record);
      } else {
        return fail(ctx.error_at(detail::length_message(i, name, count), value.end_offset()));
      }
    }
    if (array->size() > count)
      return fail(ctx.error_at(detail::length_message(array->size(), name, count), value.end_offset()));
    return record;
  }

  return fail(invalid_type(value, "struct " + std::string(name), ctx));
}

template <class T>
Result<T> read_value(const JsonValue& value, const ReadContext& ctx) {
  if constexpr (std::is_same_v<T, std::string>) {
    return read_string(value, ctx);
  } else if constexpr (std::is_same_v<T, bool>) {
    return read_bool(value, ctx);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return read_integer(value, INT64_MIN, INT64_MAX, "i64", ctx);
  } else if constexpr (std::is_same_v<T, std::int8_t>) {
    auto n = read_integer(value, INT8_MIN, INT8_MAX, "i8", ctx);
    if (!n) return fail(std::move(n.error()));
    return static_cast<std::int8_t>(*n);
  } else if constexpr (detail::is_optional<T>::value) {
    if (value.is_null()) return T{};
    auto inner = read_value<typename T::value_type>(value, ctx);
    if (!inner) return fail(std::move(inner.error()));
    return T{std::move(*inner)};
  } else if constexpr (detail::is_vector<T>::value) {
    const auto* array = value.get_if<JsonValue::Array>();
    if (array == nullptr) return fail(invalid_type(value, "a sequence", ctx));
    T items;
    items.reserve(array->size());
    for (const JsonValue& element : *array) {
      auto item = read_value<typename T::value_type>(element, ctx);
      if (!item) return fail(std::move(item.error()));
      items.push_back(std::move(*item));
    }
    return items;
  } else {
    static_assert(JsonRecord<T>, "no reader for this member type");
    return read_record<T>(value, ctx);
  }
}

// Parses `text` as one document holding one record of type R.
template <JsonRecord R>
Result<R> read_document(std::string_view text) {
  auto tree = parse_json_document(text);
  if (!tree) return fail(std::move(tree.error()));
  return read_record<R>(*tree, ReadContext(text));
}

}  // namespace kelvra::config
