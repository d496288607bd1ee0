/*
 * Supplies what the framing families share: the reader's error values and the default encoding of
 * a request, which is built on each family's own encode.
 */
#include "core/outbound/shadowsocks/tcprelay/codec.hpp"

#include <cstdio>

namespace kelvra::shadowsocks {

// The length matters only for DataTooLong, where 16384 is printed as 0x4000.
Error make_stream_error(StreamErrorKind kind, std::size_t length) {
  std::string text;
  switch (kind) {
    case StreamErrorKind::DecryptError: text = "decrypt failed"; break;
    case StreamErrorKind::DecryptDataError: text = "decrypt data failed"; break;
    case StreamErrorKind::DecryptLengthError: text = "decrypt length failed"; break;
    case StreamErrorKind::DataTooLong: {
      char hex[32];
      std::snprintf(hex, sizeof hex, "0x%zx", length);
      text = std::string("buffer size too large (") + hex +
             "), AEAD encryption protocol requires buffer to be smaller than 0x3FFF, the higher two "
             "bits must be set to zero";
      break;
    }
  }
  return Error(kind, std::move(text)).wrap(IoErrorKind::Other);
}

Error unexpected_eof() { return early_eof(); }

Status FrameWriter::encode_request(const Address& destination, std::span<const std::uint8_t> first_payload,
                                   std::vector<std::uint8_t>& wire) {
  // Address and payload are joined first so that they can share a chunk. If the address can't be
  // written, wire is still untouched.
  std::vector<std::uint8_t> header;
  header.reserve(serialized_length(destination) + first_payload.size());
  if (auto written = write_address(destination, header); !written) return written;
  header.insert(header.end(), first_payload.begin(), first_payload.end());
  // The loop ends because encode must take at least one byte of a non-empty input.
  std::span<const std::uint8_t> rest = header;
  while (!rest.empty()) rest = rest.subspan(encode(rest, wire));
  return {};
}

}  // namespace kelvra::shadowsocks
