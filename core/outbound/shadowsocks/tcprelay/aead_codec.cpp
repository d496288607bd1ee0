/*
 * Frames and unframes the AEAD family's TCP stream. The writer sends its salt once and then seals
 * each chunk as a length followed by a payload; the reader mirrors this as a small state machine
 * that consumes one unit per call. Each side derives its subkey from the salt that opens its
 * direction and runs a nonce sequence over it, so units must be sealed and opened exactly once and
 * in stream order.
 */
#include "core/outbound/shadowsocks/tcprelay/aead_codec.hpp"

#include "core/crypto/kdf.hpp"

namespace kelvra::shadowsocks {
namespace {

constexpr std::size_t kTag = crypto::kAeadTagSize;
constexpr std::size_t kSealedLength = 2 + kTag;

}  // namespace

std::vector<std::uint8_t> aead_subkey(std::span<const std::uint8_t> key, std::span<const std::uint8_t> salt) {
  static constexpr std::uint8_t kInfo[] = {'s', 's', '-', 's', 'u', 'b', 'k', 'e', 'y'};
  std::vector<std::uint8_t> subkey(key.size());
  crypto::hkdf_sha1(key, salt, kInfo, subkey);
  return subkey;
}

Result<std::unique_ptr<AeadChunkWriter>> AeadChunkWriter::create(crypto::AeadAlgorithm algorithm,
                                                                 std::span<const std::uint8_t> key,
                                                                 std::vector<std::uint8_t> local_salt) {
  // The subkey is derived before the salt is moved into the writer, which keeps it for sending.
  auto aead = crypto::make_aead(algorithm, aead_subkey(key, local_salt));
  if (!aead) return fail(std::move(aead.error()));
  return std::unique_ptr<AeadChunkWriter>(
      new AeadChunkWriter(crypto::AeadNonceSequence(std::move(*aead)), std::move(local_salt)));
}

AeadChunkWriter::AeadChunkWriter(crypto::AeadNonceSequence sealer, std::vector<std::uint8_t> salt)
    : sealer_(std::move(sealer)), pending_salt_(std::move(salt)) {}

std::size_t AeadChunkWriter::encode(std::span<const std::uint8_t> plain, std::vector<std::uint8_t>& wire) {
  // The salt goes out ahead of the first chunk only; clearing it marks it as sent.
  if (!pending_salt_.empty()) {
    wire.insert(wire.end(), pending_salt_.begin(), pending_salt_.end());
    pending_salt_.clear();
  }
  // Takes at most one chunk, so callers loop on the result: 20000 bytes give 16383 now and 3617 on
  // the next call. An empty input still produces a chunk, of length zero.
  const std::size_t n = std::min(plain.size(), kAeadMaxPayload);
  const std::size_t start = wire.size();
  // The payload is sealed from the caller's bytes straight into the wire buffer: no copy
  // of the plaintext first (the room's zero fill is cheaper than a copy).
  wire.resize(start + kSealedLength + n + kTag);
  const std::span<std::uint8_t> out = std::span(wire).subspan(start);
  out[0] = static_cast<std::uint8_t>(n >> 8);
  out[1] = static_cast<std::uint8_t>(n);
  // Length first, then payload: each seal takes the next nonce, and the reader opens them in this
  // order.
  sealer_.seal_next(out.first(kSealedLength));
  sealer_.seal_next(plain.first(n), out.subspan(kSealedLength));
  return n;
}

AeadChunkReader::AeadChunkReader(crypto::AeadAlgorithm algorithm, std::vector<std::uint8_t> key, std::size_t salt_size)
    : algorithm_(algorithm), key_(std::move(key)), salt_size_(salt_size) {}

Result<SsDecoded> AeadChunkReader::decode(std::span<std::uint8_t> wire) { return next_unit(wire, std::nullopt); }

Result<SsDecoded> AeadChunkReader::decode_into(std::span<std::uint8_t> wire, std::span<std::uint8_t> room) {
  return next_unit(wire, room);
}

// The state lies in two optionals: no opener_ means the salt is due, no data_length_ means a
// length is due, otherwise a payload is. A result with nothing consumed leaves the state
// unchanged, so the caller can retry with more bytes from the same start.
Result<SsDecoded> AeadChunkReader::next_unit(std::span<std::uint8_t> wire,
                                             std::optional<std::span<std::uint8_t>> room) {
  if (!opener_) {
    if (wire.size() < salt_size_) return SsDecoded{};
    auto aead = crypto::make_aead(algorithm_, aead_subkey(key_, wire.first(salt_size_)));
    if (!aead) return fail(make_stream_error(StreamErrorKind::DecryptLengthError));
    opener_.emplace(std::move(*aead));
    return SsDecoded{salt_size_, {}};
  }
  if (!data_length_) {
    if (wire.size() < kSealedLength) return SsDecoded{};
    const auto sealed = wire.first(kSealedLength);
    // Opens the length in place, overwriting the wire bytes; the unit is reported as consumed so
    // that it isn't opened a second time.
    if (!opener_->open_next(sealed)) return fail(make_stream_error(StreamErrorKind::DecryptLengthError));
    const std::size_t n = std::size_t{sealed[0]} << 8 | sealed[1];
    if (n > kAeadMaxPayload) return fail(make_stream_error(StreamErrorKind::DataTooLong, n));
    data_length_ = n;
    return SsDecoded{kSealedLength, {}};
  }
  const std::size_t n = *data_length_;
  const std::size_t unit = n + kTag;
  if (wire.size() < unit) return SsDecoded{};
  // Must come before open_next, which would use up the nonce and make a later retry fail.
  // data_length_ stays set, so the next call resumes at this payload.
  if (room && room->size() < n) return SsDecoded{.waiting = n};
  const auto sealed = wire.first(unit);
  const auto plain = room ? room->first(n) : sealed.first(n);
  if (!opener_->open_next(sealed, plain)) return fail(make_stream_error(StreamErrorKind::DecryptDataError));
  data_length_.reset();
  return SsDecoded{unit, plain};
}

// An end before the salt, between a length and its payload, or with leftover bytes is an error. An
// end right after the salt, with no chunk yet, counts as clean.
Status AeadChunkReader::on_end_of_stream(std::size_t buffered) const {
  // Only the boundary between two chunks is a clean end.
  if (!opener_ || data_length_ || buffered > 0) return fail(unexpected_eof());
  return {};
}

}  // namespace kelvra::shadowsocks
