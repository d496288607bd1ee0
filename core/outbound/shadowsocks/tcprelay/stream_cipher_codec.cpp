/*
 * Encodes and decodes the stream-cipher TCP format, in which an IV leads and one running key
 * stream follows. The writer puts its IV out with the first encode, while the reader builds its
 * cipher from the peer's IV before it can decipher. Both transform bytes in place and keep cipher
 * state between calls, so every byte must pass through once and in order.
 */
#include "core/outbound/shadowsocks/tcprelay/stream_cipher_codec.hpp"

namespace kelvra::shadowsocks {

StreamCipherWriter::StreamCipherWriter(std::unique_ptr<crypto::StreamCipher> cipher, std::vector<std::uint8_t> local_iv)
    : cipher_(std::move(cipher)), pending_iv_(std::move(local_iv)) {}

std::size_t StreamCipherWriter::encode(std::span<const std::uint8_t> plain, std::vector<std::uint8_t>& wire) {
  if (!pending_iv_.empty()) {
    wire.insert(wire.end(), pending_iv_.begin(), pending_iv_.end());
    // Emptying the IV is what marks it as sent, so later calls append ciphertext only.
    pending_iv_.clear();
  }
  // `wire` may already hold the IV or earlier output, which must not be enciphered again: a
  // 16-byte IV and 100 plain bytes add 116 bytes, of which the last 100 are transformed.
  const std::size_t start = wire.size();
  wire.insert(wire.end(), plain.begin(), plain.end());
  cipher_->apply(std::span(wire).subspan(start));
  return plain.size();
}

StreamCipherReader::StreamCipherReader(crypto::StreamCipherAlgorithm algorithm, std::vector<std::uint8_t> key,
                                       std::size_t iv_size)
    : algorithm_(algorithm), key_(std::move(key)), iv_size_(iv_size) {}

Result<SsDecoded> StreamCipherReader::decode(std::span<std::uint8_t> wire) {
  if (!cipher_) {
    if (wire.size() < iv_size_) return SsDecoded{};
    auto cipher = crypto::make_stream_cipher(algorithm_, key_, wire.first(iv_size_), crypto::CipherDirection::Decrypt);
    if (!cipher) return fail(make_stream_error(StreamErrorKind::DecryptError));
    cipher_ = std::move(*cipher);
    // The IV is reported as a unit without plaintext, so payload behind it needs another call.
    if (iv_size_ > 0) return SsDecoded{iv_size_, {}};
  }
  cipher_->apply(wire);
  return SsDecoded{wire.size(), wire};
}

Status StreamCipherReader::on_end_of_stream(std::size_t buffered) const {
  // Before the whole IV arrived the stream cannot end cleanly, not even before its first byte.
  if ((!cipher_ && iv_size_ > 0) || buffered > 0) return fail(unexpected_eof());
  return {};
}

}  // namespace kelvra::shadowsocks
