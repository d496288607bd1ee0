// Error values of the engine.
//
// Every failure is a value: `Result<T>` is `std::expected<T, Error>`. An `Error`
// carries the kind of failure (an enum value of the area that raised it) and the
// exact text the system shows for it. A wrapping error keeps the inner text
// unchanged and remembers every kind it passed through, so callers can ask
// `err.is(OutboundErrorKind::NoFocus)` however deep the kind sits.
//
// Areas declare their own kind enums next to their code; nothing here needs to
// know them. An area's enum is tagged by its type alone.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/system/error_code.hpp>

namespace kelvra {

namespace detail {
template <class E>
inline constexpr char error_area_tag = 0;
}  // namespace detail

// One kind of failure: which area's enum and which value of it.
class ErrorCode {
 public:
  template <class E>
    requires std::is_enum_v<E>
  constexpr ErrorCode(E kind)  // NOLINT: implicit on purpose, kinds convert freely
      : area_(&detail::error_area_tag<E>), value_(static_cast<std::uint32_t>(kind)) {}

  template <class E>
    requires std::is_enum_v<E>
  [[nodiscard]] constexpr bool is_area() const {
    return area_ == &detail::error_area_tag<E>;
  }

  template <class E>
    requires std::is_enum_v<E>
  [[nodiscard]] constexpr E as() const {
    return static_cast<E>(value_);
  }

  friend constexpr bool operator==(const ErrorCode&, const ErrorCode&) = default;

 private:
  const void* area_;
  std::uint32_t value_;
};

// Kinds of I/O failure, the common currency of stream and datagram interfaces.
enum class IoErrorKind : std::uint8_t {
  Other,          // a failure described by its text alone
  UnexpectedEof,  // the peer ended the stream before the expected bytes
  TimedOut,
  ConnectionRefused,
  ConnectionReset,
  ConnectionAborted,
  NotConnected,
  AddrInUse,
  AddrNotAvailable,
  InvalidInput,
  InvalidData,
  Interrupted,  // the operation was cancelled
  BrokenPipe,
  WriteZero,  // a writer accepted no byte of a non-empty buffer
  WouldBlock,
  PermissionDenied,
  NotFound,
  Unsupported,
  Os,  // any other operating-system error; see Error::system_code()
};

class Error {
 public:
  Error(ErrorCode kind, std::string text) : kinds_{kind}, text_(std::move(text)) {}

  // The text shown to people and written to the failure log.
  [[nodiscard]] const std::string& text() const noexcept { return text_; }
  // The outermost kind.
  [[nodiscard]] ErrorCode code() const noexcept { return kinds_.front(); }

  // True when `kind` is this error's kind or the kind of any error it wraps.
  [[nodiscard]] bool is(ErrorCode kind) const noexcept {
    for (const auto& k : kinds_)
      if (k == kind) return true;
    return false;
  }

  // The first kind of area E on the chain, outermost first.
  template <class E>
  [[nodiscard]] std::optional<E> kind_of() const noexcept {
    for (const auto& k : kinds_)
      if (k.is_area<E>()) return k.as<E>();
    return std::nullopt;
  }

  // The operating-system error behind an I/O failure, if there was one.
  [[nodiscard]] std::error_code system_code() const noexcept { return system_; }

  // Wraps this error in an outer kind that shows the inner text unchanged.
  [[nodiscard]] Error wrap(ErrorCode outer) && {
    kinds_.insert(kinds_.begin(), outer);
    return std::move(*this);
  }
  [[nodiscard]] Error wrap(ErrorCode outer) const& { return Error(*this).wrap(outer); }

  // Wraps this error in an outer kind whose text is `prefix` + the inner text.
  [[nodiscard]] Error wrap(ErrorCode outer, std::string_view prefix) && {
    text_.insert(0, prefix);
    return std::move(*this).wrap(outer);
  }

  Error with_system_code(std::error_code ec) && {
    system_ = ec;
    return std::move(*this);
  }

 private:
  std::vector<ErrorCode> kinds_;  // outermost first
  std::string text_;
  std::error_code system_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }
inline std::unexpected<Error> fail(ErrorCode kind, std::string text) {
  return std::unexpected<Error>(Error(kind, std::move(text)));
}

// I/O errors ---------------------------------------------------------------

inline Error io_error(IoErrorKind kind, std::string text) { return Error(kind, std::move(text)); }
// The generic I/O error that carries only a text.
inline Error io_other(std::string text) { return Error(IoErrorKind::Other, std::move(text)); }
// The end-of-stream error of exact reads.
inline Error early_eof() { return Error(IoErrorKind::UnexpectedEof, "early eof"); }
// An error from the operating system or the I/O library, with its usual message.
Error io_error_from(const boost::system::error_code& ec);
Error io_error_from(std::error_code ec);

}  // namespace kelvra
