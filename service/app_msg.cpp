/*
 * Translates messages to and from their wire bytes. Encoding runs from encode_frame through
 * encode_app_msg, which writes the variant tag and then the fields; the length prefix comes last
 * because it needs the finished payload. On the receiving side frame_payload_length reads the
 * header, and decode_app_msg walks the payload with one PayloadReader whose position carries over
 * from tag to fields. The first error ends either direction and no partial result is returned.
 */
#include "service/app_msg.hpp"

#include <optional>

#include "core/common/utf8.hpp"

namespace kelvra::service {

namespace {

// Values 0 to 250 stand for themselves, so kVarint16 is both a marker and the first value that no
// longer fits in one byte: 250 is FA, 251 is FB FB 00.
constexpr std::uint8_t kVarint16 = 251;
constexpr std::uint8_t kVarint32 = 252;
constexpr std::uint8_t kVarint64 = 253;

Error decode_error(std::string text) { return Error(AppMsgErrorKind::Decode, std::move(text)); }

// A cursor over bytes it does not own, so the payload must outlive it. Reads check remaining()
// before moving, which keeps pos_ at or below the size and the subtraction there from wrapping.
class PayloadReader {
 public:
  explicit PayloadReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t remaining() const { return bytes_.size() - pos_; }

  Result<std::uint8_t> byte() {
    if (remaining() < 1) return fail(decode_error("unexpected end of message"));
    return bytes_[pos_++];
  }

  Result<std::uint64_t> little_endian(std::size_t width) {
    if (remaining() < width) return fail(decode_error("unexpected end of message"));
    std::uint64_t value = 0;
    // The cast comes before the shift because a plain byte would promote to int, too narrow for
    // the upper bytes of an 8-byte value. Bytes 2C 01 give 0x2C + 0x100 = 300.
    for (std::size_t k = 0; k < width; ++k) value |= static_cast<std::uint64_t>(bytes_[pos_ + k]) << (8 * k);
    pos_ += width;
    return value;
  }

  // `allow_64` is false for 32-bit fields, whose 8-byte form is refused.
  Result<std::uint64_t> varint(bool allow_64) {
    auto first = byte();
    if (!first) return fail(first.error());
    switch (*first) {
      case kVarint16: return little_endian(2);
      case kVarint32: return little_endian(4);
      case kVarint64:
        if (!allow_64) return fail(decode_error("invalid integer form 253 for a 32-bit value"));
        return little_endian(8);
      case 254:
      case 255: return fail(decode_error("invalid integer tag byte " + std::to_string(*first)));
      default: return *first;
    }
  }

  Result<std::string> text() {
    auto length = varint(true);
    if (!length) return fail(length.error());
    // Compared before any buffer is made, so a huge announced length costs nothing.
    if (*length > remaining())
      return fail(decode_error("text length " + std::to_string(*length) + " runs past the end of the message"));
    // The cast cannot truncate, since the length was just found to be no larger than remaining().
    auto bytes = bytes_.subspan(pos_, static_cast<std::size_t>(*length));
    if (!is_valid_utf8(bytes)) return fail(decode_error("text is not valid UTF-8"));
    pos_ += bytes.size();
    return std::string(bytes.begin(), bytes.end());
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// Picks the shortest form: 65535 becomes FB FF FF, 65536 becomes FC 00 00 01 00.
void put_varint(std::vector<std::uint8_t>& out, std::uint64_t value) {
  auto put_le = [&](std::uint8_t marker, std::size_t width) {
    out.push_back(marker);
    for (std::size_t k = 0; k < width; ++k) out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
  };
  if (value < kVarint16) out.push_back(static_cast<std::uint8_t>(value));
  else if (value < (1ull << 16)) put_le(kVarint16, 2);
  else if (value < (1ull << 32)) put_le(kVarint32, 4);
  else put_le(kVarint64, 8);
}

Status put_text(std::vector<std::uint8_t>& out, const std::string& text) {
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (!is_valid_utf8(bytes)) return fail(AppMsgErrorKind::Encode, "text is not valid UTF-8");
  // The length counts bytes, not characters, as text() expects.
  put_varint(out, text.size());
  out.insert(out.end(), bytes.begin(), bytes.end());
  return {};
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_app_msg(const AppMsg& msg) {
  std::vector<std::uint8_t> out;
  // Reordering AppMsg's alternatives changes the tags sent here, so the cases in decode_app_msg
  // must follow the same order.
  put_varint(out, msg.index());
  Status status = std::visit(
      [&](const auto& m) -> Status {
        using M = std::decay_t<decltype(m)>;
        // A type without a branch here is sent as its tag alone. That is right for StopEngine and
        // StopService, but a new type with fields needs its own branch.
        if constexpr (std::is_same_v<M, StartTun> || std::is_same_v<M, StartProxy>) return put_text(out, m.outbound);
        else if constexpr (std::is_same_v<M, PingOutbounds>) return put_text(out, m.outbounds);
        else if constexpr (std::is_same_v<M, Event>) return put_text(out, m.text);
        else if constexpr (std::is_same_v<M, SetProxyMode>) out.push_back(m.mode);
        return {};
      },
      msg);
  if (!status) return fail(status.error());
  return out;
}

Result<AppMsg> decode_app_msg(std::span<const std::uint8_t> payload) {
  PayloadReader in(payload);
  auto tag = in.varint(false);
  if (!tag) return fail(tag.error());
  // Builds a message from the text after the tag: payload 06 02 6F 6B becomes Event "ok".
  auto with_text = [&](auto make) -> Result<AppMsg> {
    auto text = in.text();
    if (!text) return fail(text.error());
    return make(std::move(*text));
  };
  switch (*tag) {
    case 0: return with_text([](std::string t) -> AppMsg { return StartTun{std::move(t)}; });
    case 1: return with_text([](std::string t) -> AppMsg { return StartProxy{std::move(t)}; });
    case 2: return with_text([](std::string t) -> AppMsg { return PingOutbounds{std::move(t)}; });
    case 3: {
      // The mode is a raw byte, not a variable-length integer, so 251 here is a mode value and not
      // a marker.
      auto mode = in.byte();
      if (!mode) return fail(mode.error());
      return SetProxyMode{*mode};
    }
    case 4: return StopEngine{};
    case 5: return StopService{};
    case 6: return with_text([](std::string t) -> AppMsg { return Event{std::move(t)}; });
    default:
      return fail(decode_error("invalid value: integer `" + std::to_string(*tag) +
                               "`, expected variant index 0 <= i < 7 of AppMsg"));
  }
}

Result<std::vector<std::uint8_t>> encode_frame(const AppMsg& msg) {
  auto payload = encode_app_msg(msg);
  if (!payload) return fail(payload.error());
  // The limit covers the payload without its 4-byte header; it also makes the narrowing to 32 bits
  // below lossless.
  if (payload->size() > kMaxFramePayload)
    return fail(AppMsgErrorKind::Encode, "message of " + std::to_string(payload->size()) + " bytes is too long");
  const auto n = static_cast<std::uint32_t>(payload->size());
  std::vector<std::uint8_t> frame{static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                                  static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
  frame.insert(frame.end(), payload->begin(), payload->end());
  return frame;
}

// Undoes the prefix of encode_frame: 00 00 01 2C gives 300. The result is not compared with
// kMaxFramePayload here, so do that before sizing a buffer from it.
std::uint32_t frame_payload_length(std::span<const std::uint8_t, kFrameHeaderSize> header) {
  return (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) | (std::uint32_t{header[2]} << 8) |
         std::uint32_t{header[3]};
}

}  // namespace kelvra::service
