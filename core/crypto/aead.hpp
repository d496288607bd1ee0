// Authenticated encryption with one context per direction.
//
// An `Aead` holds one key and seals or opens buffers, in place or from one buffer into
// another (so that a reader's plaintext lands where its caller wants it, and a writer
// seals straight from its source); it allocates nothing per call. `AeadNonceSequence` adds the counting nonce that
// framed protocols use (little-endian, advanced in place after every operation), so a stream keeps one sealer for its
// writes and one opener for its reads.
//
// New algorithms plug in by implementing `Aead` and adding a case to
// `make_aead`; callers only see the interface and the algorithm enum.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "core/common/error.hpp"

namespace kelvra::crypto {

enum class AeadAlgorithm : std::uint8_t {
  Aes128Gcm,
  Aes192Gcm,
  Aes256Gcm,
  ChaCha20Poly1305,
};

inline constexpr std::size_t kAeadTagSize = 16;
inline constexpr std::size_t kAeadMaxNonceSize = 24;

std::size_t aead_key_size(AeadAlgorithm alg) noexcept;
std::size_t aead_nonce_size(AeadAlgorithm alg) noexcept;

class Aead {
 public:
  virtual ~Aead() = default;
  Aead() = default;
  Aead(const Aead&) = delete;
  Aead& operator=(const Aead&) = delete;

  [[nodiscard]] virtual std::size_t nonce_size() const noexcept = 0;

  // Encrypts `plain` into `out` (the same size) and writes its tag. `out` is either the
  // same bytes as `plain` or does not overlap them. `nonce` has nonce_size() bytes.
  virtual void seal(std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> aad,
                    std::span<const std::uint8_t> plain, std::span<std::uint8_t> out,
                    std::span<std::uint8_t, kAeadTagSize> tag) noexcept = 0;
  // Checks `tag` and decrypts `sealed` into `out` (the same size, the same bytes or not
  // overlapping); false when the check fails (the contents of `out` are then unspecified).
  [[nodiscard]] virtual bool open(std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> aad,
                                  std::span<const std::uint8_t> sealed, std::span<std::uint8_t> out,
                                  std::span<const std::uint8_t, kAeadTagSize> tag) noexcept = 0;

  // The same in place.
  void seal(std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> aad, std::span<std::uint8_t> data,
            std::span<std::uint8_t, kAeadTagSize> tag) noexcept {
    seal(nonce, aad, data, data, tag);
  }
  [[nodiscard]] bool open(std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> aad,
                          std::span<std::uint8_t> data, std::span<const std::uint8_t, kAeadTagSize> tag) noexcept {
    return open(nonce, aad, data, data, tag);
  }

  // Frees what the implementation keeps between calls besides the key (a library
  // context); the next call builds it again. For streams that go quiet.
  virtual void release_scratch() noexcept {}
};

// A keyed context for `alg`. Fails on a key of the wrong size.
Result<std::unique_ptr<Aead>> make_aead(AeadAlgorithm alg, std::span<const std::uint8_t> key);

// An `Aead` with a counting nonce that starts at zero.
class AeadNonceSequence {
 public:
  explicit AeadNonceSequence(std::unique_ptr<Aead> aead);

  // Seals `sealed[0 .. size-16)` in place and puts the tag in the last 16 bytes.
  void seal_next(std::span<std::uint8_t> sealed) noexcept;
  // Seals `plain` into `sealed`, which has room for it and the tag behind it (and either
  // starts at `plain` or does not overlap it).
  void seal_next(std::span<const std::uint8_t> plain, std::span<std::uint8_t> sealed) noexcept;
  // Opens a buffer laid out as seal_next writes it; the plaintext is its
  // first size-16 bytes. False when the tag does not match.
  [[nodiscard]] bool open_next(std::span<std::uint8_t> sealed) noexcept;
  // Opens `sealed` into `plain` (size-16 bytes that either start at `sealed` or do not
  // overlap it).
  [[nodiscard]] bool open_next(std::span<const std::uint8_t> sealed, std::span<std::uint8_t> plain) noexcept;
  // See Aead::release_scratch.
  void release_scratch() noexcept { aead_->release_scratch(); }

  [[nodiscard]] std::span<const std::uint8_t> nonce() const noexcept { return {nonce_.data(), aead_->nonce_size()}; }

 private:
  void advance() noexcept;

  std::unique_ptr<Aead> aead_;
  std::array<std::uint8_t, kAeadMaxNonceSize> nonce_{};
};

// Increments a little-endian counter in place, wrapping at the top.
void increment_le(std::span<std::uint8_t> counter) noexcept;

}  // namespace kelvra::crypto
