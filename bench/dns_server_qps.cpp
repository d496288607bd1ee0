// Queries per second of the local DNS server (strategies fake_dns, and direct with
// a warm cache), measured by dnsperf beside dnsmasq answering the same names from
// local data on the same machine. Prints the three rates and our ratios to
// dnsmasq as counters; nothing leaves loopback.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include "core/routing/fake_dns.hpp"
#include "core/dns/build_resolver.hpp"
#include "core/inbound/dns/build_dns_resolver.hpp"
#include "core/inbound/dns/server.hpp"
#include "core/runtime/task.hpp"

extern char** environ;

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

constexpr int kNames = 50;           // fits the direct resolver's cache
constexpr int kSeconds = 5;

pid_t spawn_program(const std::vector<std::string>& argv, const fs::path& output) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

std::uint16_t free_udp_port() {
  asio::io_context io;
  asio::ip::udp::socket s(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return s.local_endpoint().port();
}

std::string name_of(int i) { return "host" + std::to_string(i) + ".bench.test"; }

// dnsperf against 127.0.0.1:port; its queries per second, or 0.
double run_dnsperf(const fs::path& dir, std::uint16_t port) {
  auto out = dir / "dnsperf.txt";
  pid_t pid = spawn_program({"dnsperf", "-s", "127.0.0.1", "-p", std::to_string(port), "-d",
                             (dir / "queries.txt").string(), "-l", std::to_string(kSeconds), "-c", "4", "-q", "200"},
                            out);
  if (pid < 0) return 0;
  waitpid(pid, nullptr, 0);
  std::stringstream text;
  text << std::ifstream(out).rdbuf();
  std::smatch m;
  std::string s = text.str();
  if (std::regex_search(s, m, std::regex(R"(Queries per second:\s+([0-9.]+))"))) return std::stod(m[1]);
  return 0;
}

// Our server on its own thread with one I/O thread, as dnsmasq has.
double measure_our_server(const fs::path& dir, const std::string& strategy, std::uint16_t upstream_port) {
  asio::io_context io;
  kelvra::config::LocalDns settings{strategy, "127.0.0.1:" + std::to_string(upstream_port), std::nullopt};
  kelvra::LocalDnsParts parts;
  parts.fake_dns = *kelvra::FakeDns::create();
  auto resolver = kelvra::build_dns_resolver(settings, io.get_executor(), std::move(parts));
  if (!resolver) return 0;
  kelvra::DnsServer server;
  server.udp = std::make_shared<asio::ip::udp::socket>(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  std::uint16_t port = server.udp->local_endpoint().port();
  server.resolver = *resolver;
  auto task = kelvra::spawn(io.get_executor(), kelvra::run_dns_server(std::move(server)));
  std::thread thread([&] { io.run(); });
  double qps = run_dnsperf(dir, port);
  asio::post(io, [&] { task = kelvra::TaskHandle(); });
  thread.join();
  return qps;
}

void BM_LocalDnsServerVersusDnsmasq(benchmark::State& state) {
  char pattern[] = "/tmp/kelvra-dnsbench-XXXXXX";
  fs::path dir = mkdtemp(pattern);
  {
    std::ofstream queries(dir / "queries.txt");
    for (int i = 0; i < kNames; ++i) queries << name_of(i) << " A\n";
  }
  std::uint16_t dnsmasq_port = free_udp_port();
  std::vector<std::string> argv = {"dnsmasq", "--no-daemon", "-C", "/dev/null", "--port=" + std::to_string(dnsmasq_port),
                                   "--listen-address=127.0.0.1", "--bind-interfaces", "--no-resolv", "--no-hosts",
                                   "--pid-file=", "--cache-size=1000", "--local-ttl=300"};
  for (int i = 0; i < kNames; ++i) argv.push_back("--host-record=" + name_of(i) + ",192.0.2." + std::to_string(i + 1));
  pid_t dnsmasq = spawn_program(argv, dir / "dnsmasq.log");
  if (dnsmasq < 0) {
    state.SkipWithError("dnsmasq not installed");
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  double ours_fake = 0, ours_direct = 0, theirs = 0;
  for (auto _ : state) {
    theirs = run_dnsperf(dir, dnsmasq_port);
    ours_fake = measure_our_server(dir, "fake_dns", dnsmasq_port);
    ours_direct = measure_our_server(dir, "direct", dnsmasq_port);
  }
  kill(dnsmasq, SIGTERM);
  waitpid(dnsmasq, nullptr, 0);
  fs::remove_all(dir);
  if (theirs == 0) {
    state.SkipWithError("dnsperf gave no rate");
    return;
  }
  state.counters["dnsmasq_qps"] = theirs;
  state.counters["fake_dns_qps"] = ours_fake;
  state.counters["direct_qps"] = ours_direct;
  state.counters["fake_dns_ratio"] = ours_fake / theirs;
  state.counters["direct_ratio"] = ours_direct / theirs;
}
BENCHMARK(BM_LocalDnsServerVersusDnsmasq)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
