#pragma once
// Integer conversions that say what they do, for the places where a value changes type:
// `narrow` where the code knows the value fits (checked in debug builds), `checked_narrow`
// where it may not (a value from outside), `to_size` for a count or an offset that a C
// or Qt interface hands over as a signed number.
#include <cassert>
#include <concepts>
#include <cstddef>
#include <optional>
#include <utility>

namespace kelvra {

// `value` as `To`; the caller knows it fits (a length below a protocol limit, a byte of
// a larger number taken with a mask or a shift).
template <std::integral To, std::integral From>
constexpr To narrow(From value) noexcept {
  assert(std::in_range<To>(value));
  return static_cast<To>(value);
}

// `value` as `To`, or nothing when it does not fit.
template <std::integral To, std::integral From>
constexpr std::optional<To> checked_narrow(From value) noexcept {
  if (!std::in_range<To>(value)) return std::nullopt;
  return static_cast<To>(value);
}

// A count or an offset that an interface gives as a signed number and that is never
// negative (a return value checked against -1 before, a Qt size).
template <std::integral From>
constexpr std::size_t to_size(From value) noexcept {
  return narrow<std::size_t>(value);
}

}  // namespace kelvra
