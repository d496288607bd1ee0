// The crypto cost of setting up one shadowsocks AEAD connection, as the client stream
// pays it: a fresh salt and sending subkey with the first sealed request, then the
// server's salt, the receiving subkey and the first opened reply; the cipher contexts
// are released after the write and after the read, as a quiet stream does.
// The parts are measured on their own too, so a gain can be placed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <vector>

#include <boost/asio/ip/address_v4.hpp>

#include "core/crypto/aead.hpp"
#include "core/crypto/random.hpp"
#include "core/outbound/shadowsocks/method.hpp"
#include "core/outbound/shadowsocks/server_config.hpp"
#include "core/outbound/shadowsocks/tcprelay/aead_codec.hpp"
#include "core/outbound/shadowsocks/tcprelay/ss_client_stream.hpp"

namespace {

using namespace kelvra;

outbound::SsServerConfig config_for(shadowsocks::SsMethod method) {
  const Address server = SocketAddress{boost::asio::ip::address_v4::loopback(), 8388};
  return *shadowsocks::split_identity_keys(server, method, "bench-password");
}

crypto::AeadAlgorithm algorithm_of(shadowsocks::SsMethod method) {
  return std::get<crypto::AeadAlgorithm>(shadowsocks::method_info(method).cipher);
}

// What the server sends first: its salt, then one chunk holding `reply`.
std::vector<std::uint8_t> server_first_reply(const outbound::SsServerConfig& config,
                                             std::span<const std::uint8_t> reply) {
  const std::size_t salt_size = shadowsocks::method_info(config.method).iv_size;
  std::vector<std::uint8_t> salt(salt_size, 0x5a);
  auto writer = shadowsocks::AeadChunkWriter::create(algorithm_of(config.method), config.key, salt);
  std::vector<std::uint8_t> wire;
  std::size_t taken = 0;
  while (taken < reply.size()) taken += (*writer)->encode(reply.subspan(taken), wire);
  return wire;
}

void BM_ConnectionSetup(benchmark::State& state, shadowsocks::SsMethod method) {
  const outbound::SsServerConfig config = config_for(method);
  const Address destination = DomainName{"example.com", 443};
  const std::vector<std::uint8_t> request(64, 0x16);  // a small first write, like a TLS hello's start
  const std::vector<std::uint8_t> reply(64, 0x17);
  const std::vector<std::uint8_t> reply_wire = server_first_reply(config, reply);
  std::vector<std::uint8_t> wire;
  std::vector<std::uint8_t> received(reply_wire.size());
  wire.reserve(4096);
  for (auto _ : state) {
    auto codecs = shadowsocks::make_codecs(config);
    wire.clear();
    if (!codecs->writer->encode_request(destination, request, wire)) state.SkipWithError("encode failed");
    codecs->writer->release_scratch();
    benchmark::DoNotOptimize(wire.data());

    std::copy(reply_wire.begin(), reply_wire.end(), received.begin());
    std::span<std::uint8_t> rest(received);
    std::size_t plain = 0;
    while (!rest.empty()) {
      auto decoded = codecs->reader->decode(rest);
      if (!decoded || decoded->consumed == 0) {
        state.SkipWithError("decode failed");
        break;
      }
      plain += decoded->plaintext.size();
      rest = rest.subspan(decoded->consumed);
    }
    if (plain != reply.size()) state.SkipWithError("short reply");
    codecs->reader->release_scratch();
  }
}

BENCHMARK_CAPTURE(BM_ConnectionSetup, aes_128_gcm, shadowsocks::SsMethod::Aes128Gcm);
BENCHMARK_CAPTURE(BM_ConnectionSetup, aes_256_gcm, shadowsocks::SsMethod::Aes256Gcm);
BENCHMARK_CAPTURE(BM_ConnectionSetup, chacha20_ietf_poly1305, shadowsocks::SsMethod::ChaCha20IetfPoly1305);

// The parts: the public salt (from the source the client stream uses), one subkey, one keyed seal of a short chunk and
// its release.
void BM_Salt(benchmark::State& state) {
  std::array<std::uint8_t, 32> salt{};
  for (auto _ : state) {
    crypto::public_random_bytes(salt);
    benchmark::DoNotOptimize(salt.data());
  }
}
BENCHMARK(BM_Salt);

void BM_Subkey(benchmark::State& state) {
  const outbound::SsServerConfig config = config_for(shadowsocks::SsMethod::Aes256Gcm);
  const std::vector<std::uint8_t> salt(32, 0x5a);
  for (auto _ : state) benchmark::DoNotOptimize(shadowsocks::aead_subkey(config.key, salt));
}
BENCHMARK(BM_Subkey);

void BM_KeyedFirstSeal(benchmark::State& state) {
  const std::vector<std::uint8_t> key(32, 0x11);
  std::array<std::uint8_t, 2 + crypto::kAeadTagSize> chunk{};
  for (auto _ : state) {
    crypto::AeadNonceSequence sealer(std::move(*crypto::make_aead(crypto::AeadAlgorithm::Aes256Gcm, key)));
    sealer.seal_next(chunk);
    sealer.seal_next(chunk);
    sealer.release_scratch();
    benchmark::DoNotOptimize(chunk.data());
  }
}
BENCHMARK(BM_KeyedFirstSeal);

}  // namespace
