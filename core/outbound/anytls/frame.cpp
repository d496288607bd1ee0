/*
 * Serialises frames by appending to the caller's buffer, so several calls in a row build one
 * packet.
 */
#include "core/outbound/anytls/frame.hpp"

namespace kelvra::anytls {

namespace {
void head(Command command, std::uint32_t stream_id, std::size_t length, std::vector<std::uint8_t>& out) {
  out.push_back(static_cast<std::uint8_t>(command));
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(stream_id >> shift));
  // High byte first: a length of 300 becomes 1, 44. Only 16 bits are written, so a larger length
  // would no longer match the data that follows.
  out.push_back(static_cast<std::uint8_t>(length >> 8));
  out.push_back(static_cast<std::uint8_t>(length));
}
}  // namespace

void encode_frame(Command command, std::uint32_t stream_id, std::span<const std::uint8_t> data,
                  std::vector<std::uint8_t>& out) {
  head(command, stream_id, data.size(), out);
  out.insert(out.end(), data.begin(), data.end());
}

void encode_zero_frame(Command command, std::uint32_t stream_id, std::size_t zeros, std::vector<std::uint8_t>& out) {
  head(command, stream_id, zeros, out);
  out.insert(out.end(), zeros, 0);
}

}  // namespace kelvra::anytls
