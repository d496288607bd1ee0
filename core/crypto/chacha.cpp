/*
 * Builds ChaCha key stream from a 16-word state: four constant words, eight key words, then four
 * words for the counter and nonce. chacha_xor calls chacha_block for each 64 bytes of data or
 * final remainder, while hchacha runs the same permutation but turns part of its result into a
 * subkey. Words are read and written little-endian byte by byte, so the host's byte order does not
 * matter.
 */
#include "core/crypto/chacha.hpp"

#include <algorithm>
#include <bit>

namespace kelvra::crypto {
namespace {

using State = std::array<std::uint32_t, 16>;

std::uint32_t load_le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void store_le32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
  p[2] = std::uint8_t(v >> 16);
  p[3] = std::uint8_t(v >> 24);
}

void quarter_round(State& x, std::size_t a, std::size_t b, std::size_t c, std::size_t d) {
  x[a] += x[b];
  x[d] = std::rotl(x[d] ^ x[a], 16);
  x[c] += x[d];
  x[b] = std::rotl(x[b] ^ x[c], 12);
  x[a] += x[b];
  x[d] = std::rotl(x[d] ^ x[a], 8);
  x[c] += x[d];
  x[b] = std::rotl(x[b] ^ x[c], 7);
}

void permute(State& x, int rounds) {
  // One pass is two rounds, four column mixes and then four diagonal ones, so 8 rounds make four
  // passes. An odd count would be rounded up to the next even one.
  for (int i = 0; i < rounds; i += 2) {
    quarter_round(x, 0, 4, 8, 12);
    quarter_round(x, 1, 5, 9, 13);
    quarter_round(x, 2, 6, 10, 14);
    quarter_round(x, 3, 7, 11, 15);
    quarter_round(x, 0, 5, 10, 15);
    quarter_round(x, 1, 6, 11, 12);
    quarter_round(x, 2, 7, 8, 13);
    quarter_round(x, 3, 4, 9, 14);
  }
}

// "expand 32-byte k"
constexpr std::array<std::uint32_t, 4> kSigma = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};

State initial_state(ChachaKey key, std::uint32_t word12, const std::uint8_t* words13_15) {
  State s{};
  std::copy(kSigma.begin(), kSigma.end(), s.begin());
  for (std::size_t i = 0; i < 8; ++i) s[4 + i] = load_le32(key.data() + 4 * i);
  s[12] = word12;
  for (std::size_t i = 0; i < 3; ++i) s[13 + i] = load_le32(words13_15 + 4 * i);
  return s;
}

}  // namespace

void chacha_block(int rounds, ChachaKey key, std::uint32_t counter, ChachaNonce nonce,
                  std::span<std::uint8_t, kChachaBlockSize> out) {
  const State input = initial_state(key, counter, nonce.data());
  State x = input;
  permute(x, rounds);
  // Adding the input back keeps the permutation from being run in reverse to recover the key.
  for (std::size_t i = 0; i < 16; ++i) store_le32(out.data() + 4 * i, x[i] + input[i]);
}

void chacha_xor(int rounds, ChachaKey key, ChachaNonce nonce, std::uint32_t counter, std::span<std::uint8_t> data) {
  std::array<std::uint8_t, kChachaBlockSize> block;
  while (!data.empty()) {
    chacha_block(rounds, key, counter++, nonce, block);
    // The last block may be used in part: 100 bytes take 64 from the first block and 36 from the
    // second. The other 28 are dropped, so a later call cannot resume in the middle of a block.
    const std::size_t n = std::min(data.size(), block.size());
    for (std::size_t i = 0; i < n; ++i) data[i] ^= block[i];
    data = data.subspan(n);
  }
}

std::array<std::uint8_t, kChachaKeySize> hchacha(int rounds, ChachaKey key,
                                                 std::span<const std::uint8_t, kHChachaNonceSize> nonce) {
  State x = initial_state(key, load_le32(nonce.data()), nonce.data() + 4);
  permute(x, rounds);
  std::array<std::uint8_t, kChachaKeySize> out{};
  // Unlike in chacha_block, the input is not added back. The words given out, 0 to 3 and 12 to 15,
  // are those that started from the constants and the nonce, not from the key.
  for (std::size_t i = 0; i < 4; ++i) store_le32(out.data() + 4 * i, x[i]);
  for (std::size_t i = 0; i < 4; ++i) store_le32(out.data() + 16 + 4 * i, x[12 + i]);
  return out;
}

}  // namespace kelvra::crypto
