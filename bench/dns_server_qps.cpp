// Queries per second of the local DNS server (strategies fake_dns, and direct with
// a warm cache), measured by dnsperf beside dnsmasq answering the same names from
// local data on the same machine. Both servers run one thread pinned to the same
// processor (KELVRA_BENCH_SERVER_CPU, by default the last one), dnsperf runs two
// threads on two others; the three measures take turns for three rounds and the
// median of each counts. Prints the rates, the servers' queries per CPU second and
// our ratios to dnsmasq as counters; nothing leaves loopback.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include "core/common/narrow.hpp"
#include "core/dns/build_resolver.hpp"
#include "core/inbound/dns/build_dns_resolver.hpp"
#include "core/inbound/dns/server.hpp"
#include "core/routing/fake_dns.hpp"
#include "core/runtime/task.hpp"

// Runs dnsmasq as a child process that serves fixed host records, and our server inside this
// process on a thread of its own. The main function writes a query file, then each round loads
// dnsmasq, our fake_dns strategy and our direct strategy through run_dnsperf, which reads the rate
// from the tool's printed report. The direct strategy uses dnsmasq as its upstream, so dnsmasq has
// to live until the last round ends. CPU time comes from /proc for the child and from the thread's
// clock for ours.
extern char** environ;

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

constexpr int kNames = 50;  // fits the direct resolver's cache
constexpr int kSeconds = 5;
constexpr int kRounds = 3;

int server_cpu() {
  if (const char* text = std::getenv("KELVRA_BENCH_SERVER_CPU")) return std::atoi(text);
  return static_cast<int>(std::thread::hardware_concurrency()) - 1;
}
// dnsperf's two processors: the two below the server's.
std::string load_cpus() {
  const int cpu = server_cpu();
  // Adding 6 and 7 modulo 8 steps back by two and by one without going negative: server 7 gives
  // "5,6", server 0 gives "6,7".
  return std::to_string((cpu + 6) % 8) + "," + std::to_string((cpu + 7) % 8);
}

// Starts argv[0], looked up in PATH, with both output streams going to the given file. Returns the
// child's pid, which the caller must wait for, or -1 if the start failed.
pid_t spawn_program(const std::vector<std::string>& argv, const fs::path& output) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in the order they were added, so standard error joins the file only because
  // descriptor 1 was opened on it first.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Port 0 lets the kernel pick a free port; the socket closes on return, which leaves the number
// for dnsmasq to bind.
std::uint16_t free_udp_port() {
  asio::io_context io;
  asio::ip::udp::socket s(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return s.local_endpoint().port();
}

std::string name_of(int i) { return "host" + std::to_string(i) + ".bench.test"; }

// CPU seconds a process has used so far.
double process_cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The program name stands in parentheses and may itself hold spaces or parentheses, so fields
  // are counted from the last one. Skipping ") " lands on field 3, the state; fields 14 and 15 are
  // user and system time in clock ticks.
  auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::stoull(field);
    if (i == 15) system = std::stoull(field);
  }
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Reads another thread's CPU clock, so the thread must not have been joined yet. Gives 0 if the
// clock can't be read.
double thread_cpu_seconds(pthread_t thread) {
  clockid_t clock{};
  timespec t{};
  if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &t) != 0) return 0;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// One measure: the rate dnsperf saw and the server's queries per CPU second.
struct Rate {
  double qps = 0;
  double per_cpu_second = 0;
};

// dnsperf against 127.0.0.1:port for `seconds`; its queries per second, or 0.
double run_dnsperf(const fs::path& dir, std::uint16_t port, int seconds = kSeconds) {
  auto out = dir / "dnsperf.txt";
  pid_t pid =
      spawn_program({"taskset", "-c", load_cpus(), "dnsperf", "-s", "127.0.0.1", "-p", std::to_string(port), "-d",
                     (dir / "queries.txt").string(), "-l", std::to_string(seconds), "-T", "2", "-c", "8", "-q", "400"},
                    out);
  if (pid < 0) return 0;
  // The report is complete only once dnsperf has exited, so this blocks for the whole run before
  // the file is read.
  waitpid(pid, nullptr, 0);
  std::stringstream text;
  text << std::ifstream(out).rdbuf();
  std::smatch m;
  std::string s = text.str();
  if (std::regex_search(s, m, std::regex(R"(Queries per second:\s+([0-9.]+))"))) return std::stod(m[1]);
  return 0;
}

Rate measure_dnsmasq(const fs::path& dir, pid_t dnsmasq, std::uint16_t port) {
  // dnsmasq's CPU time keeps growing over the rounds, so only the difference across this run
  // counts.
  const double cpu_before = process_cpu_seconds(dnsmasq);
  Rate rate;
  rate.qps = run_dnsperf(dir, port);
  const double cpu = process_cpu_seconds(dnsmasq) - cpu_before;
  // Rate times duration is the number of queries answered: 100,000 a second for 5 s on 4 CPU
  // seconds gives 125,000. The duration must match run_dnsperf's default.
  if (cpu > 0) rate.per_cpu_second = rate.qps * kSeconds / cpu;
  return rate;
}

void pin_to(pthread_t thread, int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(kelvra::to_size(cpu), &set);
  pthread_setaffinity_np(thread, sizeof(set), &set);
}

// Our server on its own thread with one I/O thread, as dnsmasq has.
Rate measure_our_server(const fs::path& dir, const std::string& strategy, std::uint16_t upstream_port) {
  asio::io_context io;
  kelvra::config::LocalDns settings{strategy, "127.0.0.1:" + std::to_string(upstream_port), std::nullopt};
  kelvra::dns::LocalDnsParts parts;
  parts.fake_dns = *kelvra::routing::FakeDns::create();
  auto resolver = kelvra::dns::build_dns_resolver(settings, io.get_executor(), std::move(parts));
  if (!resolver) return {};
  kelvra::dns::DnsServer server;
  server.udp =
      std::make_shared<asio::ip::udp::socket>(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  // Read the port now, as the server and its socket are moved into the coroutine below.
  std::uint16_t port = server.udp->local_endpoint().port();
  server.resolver = *resolver;
  // Spawned before the thread starts, so that io.run() finds work and doesn't return at once.
  auto task = kelvra::runtime::spawn(io.get_executor(), kelvra::dns::run_dns_server(std::move(server)));
  std::thread thread([&] { io.run(); });
  pin_to(thread.native_handle(), server_cpu());
  // One pass warms the direct resolver's cache (and the fake table), as dnsmasq's is warm.
  run_dnsperf(dir, port, 1);
  // Taken after the warming pass, so its CPU time stays out of the figure.
  const double cpu_before = thread_cpu_seconds(thread.native_handle());
  Rate rate;
  rate.qps = run_dnsperf(dir, port);
  const double cpu = thread_cpu_seconds(thread.native_handle()) - cpu_before;
  if (cpu > 0) rate.per_cpu_second = rate.qps * kSeconds / cpu;
  // The handle is replaced on the I/O thread, where the server runs. Nothing stops the context, so
  // the join returns once io.run() has no work left; until then the locals used by that thread
  // must stay alive.
  asio::post(io, [&] { task = kelvra::runtime::TaskHandle(); });
  thread.join();
  return rate;
}

// Sorts its own copy, so the caller's order stays. Three values give the one at index 1, an even
// count the upper of the middle two, and an empty list 0.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

void BM_LocalDnsServerVersusDnsmasq(benchmark::State& state) {
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char pattern[] = "/tmp/kelvra-dnsbench-XXXXXX";
  fs::path dir = mkdtemp(pattern);
  {
    // The inner scope closes the file, so all the names are on disk before dnsperf reads them.
    std::ofstream queries(dir / "queries.txt");
    for (int i = 0; i < kNames; ++i) queries << name_of(i) << " A\n";
  }
  std::uint16_t dnsmasq_port = free_udp_port();
  std::vector<std::string> argv = {"dnsmasq",
                                   "--no-daemon",
                                   "-C",
                                   "/dev/null",
                                   "--port=" + std::to_string(dnsmasq_port),
                                   "--listen-address=127.0.0.1",
                                   "--bind-interfaces",
                                   "--no-resolv",
                                   "--no-hosts",
                                   "--pid-file=",
                                   "--cache-size=1000",
                                   "--local-ttl=300"};
  for (int i = 0; i < kNames; ++i) argv.push_back("--host-record=" + name_of(i) + ",192.0.2." + std::to_string(i + 1));
  // taskset replaces itself with dnsmasq, and --no-daemon keeps that in the foreground, so the
  // spawned pid is the server's own for CPU readings and the signal.
  argv.insert(argv.begin(), {"taskset", "-c", std::to_string(server_cpu())});
  pid_t dnsmasq = spawn_program(argv, dir / "dnsmasq.log");
  if (dnsmasq < 0) {
    state.SkipWithError("dnsmasq not installed");
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::vector<Rate> fake, direct, theirs;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      theirs.push_back(measure_dnsmasq(dir, dnsmasq, dnsmasq_port));
      fake.push_back(measure_our_server(dir, "fake_dns", dnsmasq_port));
      direct.push_back(measure_our_server(dir, "direct", dnsmasq_port));
      std::printf("round %d: dnsmasq %.0f q/s (%.0f per CPU s), fake_dns %.0f (%.0f), direct %.0f (%.0f)\n", round + 1,
                  theirs.back().qps, theirs.back().per_cpu_second, fake.back().qps, fake.back().per_cpu_second,
                  direct.back().qps, direct.back().per_cpu_second);
    }
  }
  kill(dnsmasq, SIGTERM);
  waitpid(dnsmasq, nullptr, 0);
  fs::remove_all(dir);
  // The medians of rate and of CPU efficiency are taken separately, so they may come from
  // different rounds.
  auto rates = [](const std::vector<Rate>& runs) {
    std::vector<double> out;
    for (const auto& r : runs) out.push_back(r.qps);
    return median(out);
  };
  auto per_cpu = [](const std::vector<Rate>& runs) {
    std::vector<double> out;
    for (const auto& r : runs) out.push_back(r.per_cpu_second);
    return median(out);
  };
  const double their_rate = rates(theirs);
  // run_dnsperf reports a failed run as exactly 0; stopping here also keeps the ratios below from
  // dividing by zero.
  if (their_rate == 0) {
    state.SkipWithError("dnsperf gave no rate");
    return;
  }
  state.counters["dnsmasq_qps"] = their_rate;
  state.counters["fake_dns_qps"] = rates(fake);
  state.counters["direct_qps"] = rates(direct);
  state.counters["fake_dns_ratio"] = rates(fake) / their_rate;
  state.counters["direct_ratio"] = rates(direct) / their_rate;
  const double their_per_cpu = per_cpu(theirs);
  if (their_per_cpu > 0) {
    state.counters["fake_dns_per_cpu_ratio"] = per_cpu(fake) / their_per_cpu;
    state.counters["direct_per_cpu_ratio"] = per_cpu(direct) / their_per_cpu;
  }
}
BENCHMARK(BM_LocalDnsServerVersusDnsmasq)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
