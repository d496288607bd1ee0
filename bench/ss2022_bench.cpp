// Throughput of the 2022 edition: sealing TCP chunks per method, and building
// UDP packets (the session cipher coming from the per-thread cache).
#include <benchmark/benchmark.h>

#include <vector>

#include "core/common/narrow.hpp"
#include "core/outbound/shadowsocks/tcprelay/ss2022_reader.hpp"
#include "core/outbound/shadowsocks/tcprelay/ss2022_writer.hpp"
#include "core/outbound/shadowsocks/udprelay/udp_packet.hpp"

namespace {

using namespace kelvra;

// Every byte is 7, and the length comes from the method's own table entry, so one helper serves
// methods with different key sizes.
std::vector<std::uint8_t> key_for(shadowsocks::SsMethod m) {
  return std::vector<std::uint8_t>(shadowsocks::method_info(m).key_size, 7);
}

void BM_TcpSealChunk(benchmark::State& state) {
  const auto method = shadowsocks::SsMethod(state.range(0));
  const auto key = key_for(method);
  const std::vector<std::uint8_t> salt(shadowsocks::method_info(method).iv_size, 1);
  // The writer is made once, outside the timed loop, so the figure covers sealing on a running
  // stream and not the key setup.
  auto writer = shadowsocks::Ss2022TcpWriter::create(method, key, {}, salt, shadowsocks::system_unix_time);
  const std::vector<std::uint8_t> payload(shadowsocks::kSs2022MaxChunk, 0x5A);
  std::vector<std::uint8_t> wire;
  wire.reserve(payload.size() + 64 + salt.size());
  for (auto _ : state) {
    // Clearing keeps the capacity reserved above, so each pass seals into the same memory instead
    // of allocating.
    wire.clear();
    benchmark::DoNotOptimize(writer->seal_chunk(payload, wire));
  }
  // Only plaintext counts as processed, so the bytes that sealing adds show up as a lower rate.
  state.SetBytesProcessed(state.iterations() * kelvra::narrow<std::int64_t>(payload.size()));
  state.SetLabel(std::string(shadowsocks::method_info(method).name));
}
// The argument is cast straight to SsMethod, so 38 to 41 must remain valid enumerator values; the
// range is inclusive and gives four runs.
BENCHMARK(BM_TcpSealChunk)->DenseRange(38, 41);

void BM_UdpEncode(benchmark::State& state) {
  const auto method = shadowsocks::SsMethod(state.range(0));
  const auto key = key_for(method);
  const Address target = DomainName{"example.test", 53};
  const std::vector<std::uint8_t> payload(1200, 0x5A);
  std::vector<std::uint8_t> packet;
  for (auto _ : state) {
    // Method, key and target stay the same in each pass, so the session cipher can be reused from
    // the cache after the first packet.
    packet.clear();
    (void)shadowsocks::encrypt_udp_packet(method, key, {}, target, 42, 2, payload, packet,
                                          shadowsocks::system_unix_time());
    benchmark::DoNotOptimize(packet.data());
  }
  state.SetBytesProcessed(state.iterations() * kelvra::narrow<std::int64_t>(payload.size()));
  state.SetLabel(std::string(shadowsocks::method_info(method).name) + " encode");
}
BENCHMARK(BM_UdpEncode)->Arg(36)->Arg(37)->DenseRange(38, 41);

}  // namespace
