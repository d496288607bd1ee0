// Seal and open throughput of the shadowsocks AEAD methods at 16 KiB chunks,
// through the same per-direction contexts the streams use.
#include <benchmark/benchmark.h>

#include <optional>
#include <vector>

#include "core/common/narrow.hpp"
#include "core/crypto/aead.hpp"
#include "core/crypto/random.hpp"

namespace {

using kelvra::crypto::AeadAlgorithm;
using kelvra::crypto::AeadNonceSequence;

// Google Benchmark runs BM_Seal and BM_Open once per cipher. Sealing needs only one context, so
// keyed makes one under a fresh random key and drops the key. Opening needs a sealer and an opener
// under the same key, so BM_Open keeps that key and builds both itself. Buffers are worked on in
// place and hold a chunk plus its tag, but the reported rate counts plaintext alone.
constexpr std::size_t kChunk = 16384;

AeadNonceSequence keyed(AeadAlgorithm alg) {
  std::vector<std::uint8_t> key(kelvra::crypto::aead_key_size(alg));
  kelvra::crypto::random_bytes(key);
  return AeadNonceSequence(std::move(*kelvra::crypto::make_aead(alg, key)));
}

void BM_Seal(benchmark::State& state, AeadAlgorithm alg) {
  auto sealer = keyed(alg);
  std::vector<std::uint8_t> buf(kChunk + kelvra::crypto::kAeadTagSize, 0x42);
  for (auto _ : state) {
    sealer.seal_next(buf);
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(state.iterations() * kelvra::narrow<std::int64_t>(kChunk));
}

void BM_Open(benchmark::State& state, AeadAlgorithm alg) {
  // Pre-seal enough chunks under counting nonces, then open them in turn.
  constexpr std::size_t kBatch = 64;
  std::vector<std::uint8_t> key(kelvra::crypto::aead_key_size(alg));
  kelvra::crypto::random_bytes(key);
  AeadNonceSequence sealer(std::move(*kelvra::crypto::make_aead(alg, key)));
  std::vector<std::vector<std::uint8_t>> sealed(kBatch,
                                                std::vector<std::uint8_t>(kChunk + kelvra::crypto::kAeadTagSize, 7));
  // Each chunk takes the sealer's next nonce, so the chunks open only in this same order.
  for (auto& chunk : sealed) sealer.seal_next(chunk);
  std::vector<std::uint8_t> work(kChunk + kelvra::crypto::kAeadTagSize);
  std::optional<AeadNonceSequence> opener;
  std::size_t next = kBatch;
  for (auto _ : state) {
    if (next == kBatch) {
      state.PauseTiming();
      // A new opener restarts the nonce sequence to match sealed[0]; the old one would try chunk 0
      // with the nonce after chunk 63's and fail.
      opener.emplace(std::move(*kelvra::crypto::make_aead(alg, key)));
      next = 0;
      state.ResumeTiming();
    }
    // Opening overwrites its buffer, so a copy keeps the sealed chunk for the next batch; the
    // copy's time is counted.
    std::copy(sealed[next].begin(), sealed[next].end(), work.begin());
    if (!opener->open_next(work)) state.SkipWithError("open failed");
    ++next;
  }
  state.SetBytesProcessed(state.iterations() * kelvra::narrow<std::int64_t>(kChunk));
}

BENCHMARK_CAPTURE(BM_Seal, aes_128_gcm, AeadAlgorithm::Aes128Gcm);
BENCHMARK_CAPTURE(BM_Seal, aes_256_gcm, AeadAlgorithm::Aes256Gcm);
BENCHMARK_CAPTURE(BM_Seal, chacha20_ietf_poly1305, AeadAlgorithm::ChaCha20Poly1305);
BENCHMARK_CAPTURE(BM_Open, aes_128_gcm, AeadAlgorithm::Aes128Gcm);
BENCHMARK_CAPTURE(BM_Open, aes_256_gcm, AeadAlgorithm::Aes256Gcm);
BENCHMARK_CAPTURE(BM_Open, chacha20_ietf_poly1305, AeadAlgorithm::ChaCha20Poly1305);

}  // namespace
