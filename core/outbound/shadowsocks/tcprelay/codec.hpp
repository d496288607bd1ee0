// The wire framing of one shadowsocks family, without any I/O.
//
// A `FrameWriter` turns plaintext into wire bytes (its first output starts with
// the local IV or salt); a `FrameReader` turns wire bytes back into plaintext, in
// place or (where the family can) straight into the caller's buffer. `ClientStream` drives one of each over its inner
// stream. The families (none, stream ciphers, AEAD, the 2022 edition) are implementations of these two interfaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/common/address.hpp"
#include "core/common/error.hpp"

namespace kelvra::shadowsocks {

// Failures of the shadowsocks readers. They reach callers as I/O errors of the
// kind Other that carry these texts.
enum class StreamErrorKind : std::uint8_t {
  DecryptError,        // "decrypt failed"
  DecryptDataError,    // "decrypt data failed"
  DecryptLengthError,  // "decrypt length failed"
  DataTooLong,         // "buffer size too large (0x...), AEAD encryption protocol requires ..."
};
Error make_stream_error(StreamErrorKind kind, std::size_t length = 0);

class FrameWriter {
 public:
  virtual ~FrameWriter() = default;

  // Appends to `wire` the encoding of a prefix of `plain` (at least one byte of a
  // non-empty `plain`) and returns the prefix's length.
  virtual std::size_t encode(std::span<const std::uint8_t> plain, std::vector<std::uint8_t>& wire) = 0;

  // Appends the encoding of the request: the destination header sealed together
  // with the whole first payload. By default the header is the destination in
  // SOCKS5 form followed by the payload, encoded with `encode` until all is taken.
  virtual Status encode_request(const Address& destination, std::span<const std::uint8_t> first_payload,
                                std::vector<std::uint8_t>& wire);

  // Frees working memory kept between encodes (cipher contexts); called when a write is done.
  virtual void release_scratch() {}
};

struct SsDecoded {
  std::size_t consumed = 0;           // wire bytes used up; 0 = more bytes needed (or `waiting`)
  std::span<std::uint8_t> plaintext;  // decrypted in place inside the consumed bytes, or into a room
  // decode_into only: a whole payload of this many plaintext bytes is here but did not
  // fit the room, so nothing was consumed.
  std::size_t waiting = 0;
};

class FrameReader {
 public:
  virtual ~FrameReader() = default;

  // Decodes the next unit at the start of `wire` (an IV or salt, a length, a chunk).
  virtual Result<SsDecoded> decode(std::span<std::uint8_t> wire) = 0;
  // The same, but a payload is opened into the start of `room` (which does not overlap
  // `wire`) instead of in place, and only when its plaintext fits there; otherwise
  // nothing is consumed and `waiting` says how much room it needs. Saves copying the
  // plaintext out of the receive buffer. A family that cannot open elsewhere decodes in
  // place (the plaintext is then inside `wire`).
  virtual Result<SsDecoded> decode_into(std::span<std::uint8_t> wire, std::span<std::uint8_t> /*room*/) {
    return decode(wire);
  }
  // The largest unit, so the receive buffer can always hold a whole one.
  [[nodiscard]] virtual std::size_t max_unit_size() const = 0;
  // What the end of the inner stream means with `buffered` undecoded bytes left:
  // success for a clean end, else the error to report.
  [[nodiscard]] virtual Status on_end_of_stream(std::size_t buffered) const = 0;

  // Frees working memory kept between decodes (cipher contexts); called when every
  // received byte has been handed out.
  virtual void release_scratch() {}
};

// The unexpected-end error of the shadowsocks readers and writers.
Error unexpected_eof();

}  // namespace kelvra::shadowsocks
