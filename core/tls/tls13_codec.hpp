// Byte building and bounds-checked parsing for TLS handshake messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kelvra::tls {

// Appends big-endian numbers and length-prefixed blocks to a byte vector.
class TlsWriter {
 public:
  explicit TlsWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  void u8(std::uint8_t v) { out_.push_back(v); }
  void u16(std::uint16_t v) {
    out_.push_back(static_cast<std::uint8_t>(v >> 8));
    out_.push_back(static_cast<std::uint8_t>(v));
  }
  void u24(std::uint32_t v) {
    out_.push_back(static_cast<std::uint8_t>(v >> 16));
    u16(static_cast<std::uint16_t>(v));
  }
  void bytes(std::span<const std::uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }
  void bytes(std::string_view s) { out_.insert(out_.end(), s.begin(), s.end()); }

  // Starts a block whose length (of `width` bytes) is filled in by `end_block`.
  std::size_t begin_block(int width) {
    std::size_t at = out_.size();
    out_.insert(out_.end(), static_cast<std::size_t>(width), 0);
    return at;
  }
  void end_block(std::size_t at, int width) {
    std::size_t len = out_.size() - at - static_cast<std::size_t>(width);
    for (int i = width - 1; i >= 0; --i, len >>= 8)
      out_[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(len);
  }

 private:
  std::vector<std::uint8_t>& out_;
};

// Reads big-endian numbers and blocks; any read past the end makes the reader fail
// for good (ok() false) and yields zeros or empty spans.
class TlsReader {
 public:
  explicit TlsReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  bool empty() const { return pos_ >= bytes_.size(); }
  std::size_t remaining() const { return ok_ ? bytes_.size() - pos_ : 0; }

  std::uint32_t number(int width) {
    std::uint32_t v = 0;
    for (auto b : take(static_cast<std::size_t>(width))) v = (v << 8) | b;
    return v;
  }
  std::uint8_t u8() { return static_cast<std::uint8_t>(number(1)); }
  std::uint16_t u16() { return static_cast<std::uint16_t>(number(2)); }
  std::uint32_t u24() { return number(3); }
  std::span<const std::uint8_t> take(std::size_t n) {
    if (!ok_ || bytes_.size() - pos_ < n) {
      ok_ = false;
      return {};
    }
    auto s = bytes_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  // A block prefixed by its length of `width` bytes.
  std::span<const std::uint8_t> block(int width) { return take(number(width)); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace kelvra::tls
