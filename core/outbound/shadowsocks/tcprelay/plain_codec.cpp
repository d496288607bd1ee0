/*
 * Copies payload through unchanged: the writer appends it to the wire buffer, the reader returns
 * its whole input as plaintext.
 */
#include "core/outbound/shadowsocks/tcprelay/plain_codec.hpp"

namespace kelvra::shadowsocks {

std::size_t PlainWriter::encode(std::span<const std::uint8_t> plain, std::vector<std::uint8_t>& wire) {
  wire.insert(wire.end(), plain.begin(), plain.end());
  return plain.size();
}

Result<SsDecoded> PlainReader::decode(std::span<std::uint8_t> wire) { return SsDecoded{wire.size(), wire}; }

}  // namespace kelvra::shadowsocks
