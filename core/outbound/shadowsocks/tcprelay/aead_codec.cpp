#include "core/outbound/shadowsocks/tcprelay/aead_codec.hpp"

#include <iterator>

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
  auto aead = crypto::make_aead(algorithm, aead_subkey(key, local_salt));
  if (!aead) return fail(std::move(aead.error()));
  return std::unique_ptr<AeadChunkWriter>(
      new AeadChunkWriter(crypto::AeadNonceSequence(std::move(*aead)), std::move(local_salt)));
}

AeadChunkWriter::AeadChunkWriter(crypto::AeadNonceSequence sealer, std::vector<std::uint8_t> salt)
    : sealer_(std::move(sealer)), pending_salt_(std::move(salt)) {}

std::size_t AeadChunkWriter::encode(std::span<const std::uint8_t> plain, std::vector<std::uint8_t>& wire) {
  if (!pending_salt_.empty()) {
    wire.insert(wire.end(), pending_salt_.begin(), pending_salt_.end());
    pending_salt_.clear();
  }
  const std::size_t n = std::min(plain.size(), kAeadMaxPayload);
  const std::size_t start = wire.size();
  // Appended rather than resized and overwritten: only the tags' room is zeroed.
  const std::uint8_t length[2] = {static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
  wire.insert(wire.end(), std::begin(length), std::end(length));
  wire.resize(start + kSealedLength);
  wire.insert(wire.end(), plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(n));
  wire.resize(wire.size() + kTag);
  const std::span<std::uint8_t> out = std::span(wire).subspan(start);
  sealer_.seal_next(out.first(kSealedLength));
  sealer_.seal_next(out.subspan(kSealedLength));
  return n;
}

AeadChunkReader::AeadChunkReader(crypto::AeadAlgorithm algorithm, std::vector<std::uint8_t> key,
                                 std::size_t salt_size)
    : algorithm_(algorithm), key_(std::move(key)), salt_size_(salt_size) {}

Result<SsDecoded> AeadChunkReader::decode(std::span<std::uint8_t> wire) {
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
    if (!opener_->open_next(sealed)) return fail(make_stream_error(StreamErrorKind::DecryptLengthError));
    const std::size_t n = std::size_t{sealed[0]} << 8 | sealed[1];
    if (n > kAeadMaxPayload) return fail(make_stream_error(StreamErrorKind::DataTooLong, n));
    data_length_ = n;
    return SsDecoded{kSealedLength, {}};
  }
  const std::size_t unit = *data_length_ + kTag;
  if (wire.size() < unit) return SsDecoded{};
  const auto sealed = wire.first(unit);
  if (!opener_->open_next(sealed)) return fail(make_stream_error(StreamErrorKind::DecryptDataError));
  data_length_.reset();
  return SsDecoded{unit, sealed.first(unit - kTag)};
}

Status AeadChunkReader::on_end_of_stream(std::size_t buffered) const {
  // Only the boundary between two chunks is a clean end.
  if (!opener_ || data_length_ || buffered > 0) return fail(unexpected_eof());
  return {};
}

}  // namespace kelvra::shadowsocks
