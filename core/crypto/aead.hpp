// Authenticated encryption with one context per direction.
//
// An `Aead` holds one key and seals or opens buffers in place; it allocates
// nothing per call. `AeadNonceSequence` adds the counting nonce that framed
// protocols use (little-endian, advanced in place after every operation), so
// a stream keeps one sealer for its writes and one opener for its reads.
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

  // Encrypts `data` in place and writes its tag. `nonce` has nonce_size() bytes.
  virtual void seal(std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> aad,
                    std::span<std::uint8_t> data,
                    std::span<std::uint8_t, kAeadTagSize> tag) noexcept = 0;
  // Checks `tag` and decrypts `data` in place; false when the check fails
  // (the contents of `data` are then unspecified).
  [[nodiscard]] virtual bool open(std::span<const std::uint8_t> nonce,
                                  std::span<const std::uint8_t> aad,
                                  std::span<std::uint8_t> data,
                                  std::span<const std::uint8_t, kAeadTagSize> tag) noexcept = 0;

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
  // Opens a buffer laid out as seal_next writes it; the plaintext is its
  // first size-16 bytes. False when the tag does not match.
  [[nodiscard]] bool open_next(std::span<std::uint8_t> sealed) noexcept;
  // See Aead::release_scratch.
  void release_scratch() noexcept { aead_->release_scratch(); }

  [[nodiscard]] std::span<const std::uint8_t> nonce() const noexcept {
    return {nonce_.data(), aead_->nonce_size()};
  }

 private:
  void advance() noexcept;

  std::unique_ptr<Aead> aead_;
  std::array<std::uint8_t, kAeadMaxNonceSize> nonce_{};
};

// Increments a little-endian counter in place, wrapping at the top.
void increment_le(std::span<std::uint8_t> counter) noexcept;

}  // namespace kelvra::crypto
