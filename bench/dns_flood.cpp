// A bounded loopback flood of the local DNS server with a silent name server behind it
// (strategy "direct"): 5,000 questions a second for 5 seconds from one client socket.
// Prints the process's open descriptors and resident memory before the flood, at its end
// and once the questions in flight have timed out, with the count of questions answered
// at once with SERVFAIL. Nothing leaves loopback.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>

#include "core/dns/build_resolver.hpp"
#include "core/dns/message_codec.hpp"
#include "core/inbound/dns/server.hpp"
#include "core/runtime/task.hpp"

namespace {

namespace asio = boost::asio;
using asio::ip::udp;
using namespace std::chrono_literals;

constexpr int kPerSecond = 5000;
constexpr int kSeconds = 5;

struct Figures {
  std::size_t descriptors = 0;
  double resident_mib = 0;  // code pages touched by the flood count here too
  double heap_mib = 0;      // heap in use (what was freed is given back by the server's trim)
};

Figures measure() {
  Figures f;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd"); it != std::filesystem::directory_iterator();
       ++it)
    ++f.descriptors;
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0, resident = 0;
  statm >> size >> resident;
  f.resident_mib = static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
  const struct mallinfo2 heap = ::mallinfo2();
  f.heap_mib = static_cast<double>(heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0);
  return f;
}

std::vector<std::uint8_t> question(int i) {
  kelvra::dns::Message m;
  m.header.id = static_cast<std::uint16_t>(i);
  m.header.recursion_desired = true;
  auto name = kelvra::dns::Name::parse("q" + std::to_string(i) + ".flood.test");
  m.questions.push_back({*name, kelvra::dns::RecordType::A, kelvra::dns::kClassIn});
  return *kelvra::dns::encode_message(m);
}

void print(const char* when, const Figures& f) {
  std::printf("%-26s descriptors %5zu   resident %6.1f MiB   heap in use %6.1f MiB\n", when, f.descriptors,
              f.resident_mib, f.heap_mib);
}

void BM_LocalDnsServerFlood(benchmark::State& state) {
  for (auto _ : state) {
    asio::io_context io;
    udp::socket silent(io, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));  // never read
    auto resolver = std::make_shared<kelvra::dns::DnsResolver>();
    resolver->strategy = kelvra::dns::DnsStrategy::Direct;
    resolver->direct = kelvra::dns::build_resolver({"127.0.0.1:" + std::to_string(silent.local_endpoint().port())});
    kelvra::dns::DnsServer server;
    server.udp = std::make_shared<udp::socket>(io, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const udp::endpoint at = server.udp->local_endpoint();
    server.resolver = resolver;
    auto task = kelvra::runtime::spawn(io.get_executor(), kelvra::dns::run_dns_server(std::move(server)));
    std::thread thread([&] { io.run(); });

    const Figures before = measure();
    asio::io_context client_io;
    udp::socket client(client_io, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    client.non_blocking(true);
    std::vector<std::uint8_t> buffer(65536);
    std::size_t servfail = 0, answers = 0;
    auto drain = [&] {
      boost::system::error_code ec;
      for (;;) {
        const auto n = client.receive(asio::buffer(buffer), 0, ec);
        if (ec) return;
        auto answer = kelvra::dns::decode_message({buffer.data(), n});
        ++answers;
        if (answer && answer->header.rcode == 2) ++servfail;
      }
    };
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kPerSecond * kSeconds; ++i) {
      std::this_thread::sleep_until(start + i * 1s / kPerSecond);
      boost::system::error_code ec;
      client.send_to(asio::buffer(question(i)), at, 0, ec);
      drain();
    }
    const Figures peak = measure();
    const std::size_t servfail_during = servfail;
    // The questions in flight end with the name server's time-out (2 rounds of 5 s).
    std::this_thread::sleep_for(12s);
    drain();
    const Figures after = measure();

    print("before the flood", before);
    print("at the end of the flood", peak);
    print("12 s after the flood", after);
    std::printf("questions sent %d, SERVFAIL during the flood %zu, answers in all %zu\n", kPerSecond * kSeconds,
                servfail_during, answers);
    state.counters["descriptors_before"] = static_cast<double>(before.descriptors);
    state.counters["descriptors_peak"] = static_cast<double>(peak.descriptors);
    state.counters["descriptors_after"] = static_cast<double>(after.descriptors);
    state.counters["resident_mib_before"] = before.resident_mib;
    state.counters["resident_mib_peak"] = peak.resident_mib;
    state.counters["resident_mib_after"] = after.resident_mib;
    state.counters["heap_mib_peak"] = peak.heap_mib;
    state.counters["heap_mib_after"] = after.heap_mib;
    state.counters["servfail_during_flood"] = static_cast<double>(servfail_during);
    state.counters["answers"] = static_cast<double>(answers);

    asio::post(io, [&] { task = kelvra::runtime::TaskHandle(); });
    io.stop();
    thread.join();
  }
}

BENCHMARK(BM_LocalDnsServerFlood)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
