// TUN-mode throughput (root only; never part of CI): iperf3 TCP from a client network
// namespace to a server namespace, over five paths side by side:
//   bare          the veth pair itself, no engine on the way
//   socks_direct  the engine's SOCKS port, DIRECT by rule, reached through a socat
//                 SOCKS4A hop because iperf3 speaks no SOCKS
//   socks_line    the line (a local ss-server) through the SOCKS port
//   tun_direct    through the adapter, DIRECT by rule
//   tun_line      through the adapter and the line
// Counters: Mbit/s received, the sender's TCP retransmissions, and the engine's CPU (this process; the peers and iperf3
// are children) in percent of one core; the TUN paths also print their ratio to the SOCKS path of
// the same route measured in the same run. The target: tun_line at least 1.2 times socks_line;
// tun_direct beside socks_direct shows what the adapter path itself costs.
// Run: sudo build/bench/bench_tun_throughput
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "core/config/config.hpp"
#include "core/engine/build_inbounds.hpp"
#include "core/engine/engine_run.hpp"
#include "core/outbound/server_link.hpp"
#include "core/routing/context.hpp"
#include "core/runtime/runtime.hpp"

namespace kelvra {
namespace {

using namespace std::chrono_literals;

const std::string kClient = "kvbench-c";
const std::string kServer = "kvbench-s";
constexpr const char* kLink = "ss://YWVzLTI1Ni1nY206a2VsdnJhLXR1bi10ZXN0@192.0.2.2:8388";
constexpr const char* kConfig = R"({"log": {"level": "info", "output": "none"},
  "acl": {"main_rule_name": "default.conf"},
  "dns": {"platform": {"secure": "192.0.2.2", "bare": "192.0.2.2"},
          "local_dns": {"strategy": "fake_dns", "direct_dns": "192.0.2.2", "proxy_dns": null}},
  "ctl": {"report_flow": false, "report_log": false, "proxy_mode": 1}})";

// Runs `argv` to its end (stdout captured, stderr dropped); `background` leaves it
// running and returns its pid in `pid`.
std::string run(std::vector<std::string> argv, pid_t* background = nullptr) {
  int out[2];
  if (::pipe(out) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(background ? ::open("/dev/null", O_WRONLY) : out[1], 1);
    ::dup2(::open("/dev/null", O_WRONLY), 2);
    ::close(out[0]);
    ::close(out[1]);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  if (background) {
    *background = pid;
  } else {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    ::waitpid(pid, nullptr, 0);
  }
  ::close(out[0]);
  return text;
}

std::vector<std::string> in(const std::string& ns, std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"ip", "netns", "exec", ns});
  return argv;
}

double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Namespaces, peers and the engine (DNS, SOCKS on 127.0.0.1:1086 and TUN inbounds).
class Lab {
 public:
  Lab() {
    if (::geteuid() != 0) {
      why_not_ = "needs root";
      return;
    }
    for (const auto& ns : {kClient, kServer}) run({"ip", "netns", "del", ns});
    run({"ip", "netns", "add", kClient});
    run({"ip", "netns", "add", kServer});
    run({"ip", "link", "add", "veth0", "netns", kClient, "address", "00:16:3e:00:00:11", "type", "veth", "peer", "name",
         "veth1", "netns", kServer, "address", "00:16:3e:00:00:12"});
    for (auto cmd : std::vector<std::vector<std::string>>{
             in(kClient, {"ip", "link", "set", "lo", "up"}), in(kServer, {"ip", "link", "set", "lo", "up"}),
             in(kClient, {"ip", "addr", "add", "192.0.2.1/24", "dev", "veth0"}),
             in(kServer, {"ip", "addr", "add", "192.0.2.2/24", "dev", "veth1"}),
             in(kServer, {"ip", "addr", "add", "198.51.100.10/32", "dev", "lo"}),
             in(kClient, {"ip", "link", "set", "veth0", "up"}), in(kServer, {"ip", "link", "set", "veth1", "up"}),
             in(kClient, {"ip", "route", "add", "default", "via", "192.0.2.2"})})
      run(cmd);
    dir_ = std::filesystem::temp_directory_path() / "kelvra-tun-bench";
    std::filesystem::create_directories(dir_ / "acl");
    std::ofstream(dir_ / "acl" / "default.conf") << "[Rule]\nDOMAIN,direct.test,DIRECT\nFINAL,PROXY\n";
    std::ofstream(dir_ / "unbound.conf")
        << "server:\n  interface: 192.0.2.2\n  do-ip6: no\n  access-control: 0.0.0.0/0 allow\n"
           "  username: \"\"\n  chroot: \"\"\n  pidfile: \"\"\n  use-syslog: no\n  module-config: \"iterator\"\n"
           "  local-data: \"web.test. A 198.51.100.10\"\n  local-data: \"direct.test. A 198.51.100.10\"\n";
    for (const auto& [ns, server] : {std::pair{kClient, "10.10.0.2"}, std::pair{kServer, "192.0.2.2"}}) {
      std::filesystem::create_directories("/etc/netns/" + ns);
      std::ofstream("/etc/netns/" + ns + "/resolv.conf") << "nameserver " << server << "\n";
    }
    start(in(kServer, {"unbound", "-d", "-c", (dir_ / "unbound.conf").string()}));
    start(in(kServer, {"ss-server", "-s", "192.0.2.2", "-p", "8388", "-k", "kelvra-tun-test", "-m", "aes-256-gcm"}));
    start(in(kServer, {"iperf3", "-s"}));
    start(in(kClient, {"socat", "TCP4-LISTEN:15201,bind=127.0.0.1,fork,reuseaddr",
                       "SOCKS4A:127.0.0.1:web.test:5201,socksport=1086"}));
    start(in(kClient, {"socat", "TCP4-LISTEN:15202,bind=127.0.0.1,fork,reuseaddr",
                       "SOCKS4A:127.0.0.1:direct.test:5201,socksport=1086"}));
    engine_ = std::thread([this] { serve(); });
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 30s, [&] { return state_ != State::Starting; });
    if (state_ != State::Running) why_not_ = "the engine did not start: " + failure_;
    std::this_thread::sleep_for(1s);  // the peers
  }

  ~Lab() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (engine_.joinable()) engine_.join();
    for (pid_t pid : peers_) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    for (const auto& ns : {kClient, kServer}) {
      run({"ip", "netns", "del", ns});
      std::filesystem::remove_all("/etc/netns/" + ns);
    }
  }

  const std::string& why_not() const { return why_not_; }

 private:
  enum class State { Starting, Running, Failed };

  void start(std::vector<std::string> argv) {
    pid_t pid = -1;
    run(std::move(argv), &pid);
    peers_.push_back(pid);
  }

  void serve() {
    const int fd = ::open(("/var/run/netns/" + kClient).c_str(), O_RDONLY);
    if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) return fail_with("cannot enter the namespace");
    ::close(fd);
    auto config = config::read_config(kConfig);
    auto context =
        routing::build_app_context(routing::default_socket_options(::if_nametoindex("veth0")), dir_, *config);
    if (!context) return fail_with(context.error().text());
    auto focus = std::make_shared<proxy::FocusSlot>();
    focus->store(std::make_shared<const proxy::FocusOutbound>(
        proxy::FocusOutbound{"line", outbound::parse_server_link(kLink).value()}));
    runtime::Runtime runtime;
    runtime::TaskHandle handle = runtime::spawn(runtime.executor(), run_engine(*context, focus));
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stop_; });
  }

  boost::asio::awaitable<void> run_engine(std::shared_ptr<routing::AppContext> context,
                                          std::shared_ptr<proxy::FocusSlot> focus) {
    std::vector<inbound::Inbound> inbounds{inbound::Inbound{"dns", "127.0.0.1", std::nullopt, 1053, 2},
                                           inbound::Inbound{"socks", "127.0.0.1", std::nullopt, 1086, 3},
                                           inbound::Inbound{"tun", std::nullopt, "/dev/net/tun", std::nullopt, 3}};
    auto build = engine::build_inbounds(std::move(inbounds), context, focus);
    auto built = co_await std::move(build);
    if (!built) co_return fail_with(built.error().text());
    {
      std::lock_guard lock(mutex_);
      state_ = State::Running;
    }
    changed_.notify_all();
    auto serving = engine::run_inbounds(std::move(*built));
    (void)co_await std::move(serving);
  }

  void fail_with(const std::string& failure) {
    {
      std::lock_guard lock(mutex_);
      state_ = State::Failed;
      failure_ = failure;
    }
    changed_.notify_all();
  }

  std::filesystem::path dir_;
  std::vector<pid_t> peers_;
  std::thread engine_;
  std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::Starting;
  bool stop_ = false;
  std::string failure_;
  std::string why_not_;
};

Lab& lab() {
  static Lab instance;
  return instance;
}

// The number under `key` in the `section` of the iperf3 run's end report in `json`.
double end_figure(const std::string& json, const std::string& section, const std::string& key) {
  const auto at = json.find("\"" + section + "\"", json.find("\"end\""));
  if (at == std::string::npos) return 0;
  const auto found = json.find("\"" + key + "\":", at);
  if (found == std::string::npos) return 0;
  return std::strtod(json.c_str() + found + key.size() + 3, nullptr);
}

// Mbit/s of the paths measured so far in this run, by path.
std::map<std::string, double>& rates() {
  static std::map<std::string, double> measured;
  return measured;
}

// Records this path's rate; a TUN path also reports its ratio to the SOCKS path of the same
// route (`versus`) measured earlier in the same run.
void BM_Iperf3(benchmark::State& state, const std::string& path, const std::string& host, const std::string& port,
               const std::string& versus) {
  if (!lab().why_not().empty()) {
    state.SkipWithError(lab().why_not().c_str());
    return;
  }
  for (auto _ : state) {
    const double cpu_before = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    const auto json = run(in(kClient, {"iperf3", "-J", "-t", "3", "-c", host, "-p", port}));
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    const double rate = end_figure(json, "sum_received", "bits_per_second");
    if (rate == 0) state.SkipWithError("iperf3 gave no result");
    state.counters["Mbit/s"] = rate / 1e6;
    state.counters["retransmits"] = end_figure(json, "sum_sent", "retransmits");
    state.counters["engine_cpu_%"] = 100.0 * (cpu_seconds() - cpu_before) / wall.count();
    rates()[path] = rate / 1e6;
  }
  if (!versus.empty() && rates()[versus] > 0) {
    const double ratio = rates()[path] / rates()[versus];
    state.counters["ratio_to_" + versus] = ratio;
    std::printf("%s / %s = %.2f (%.0f / %.0f Mbit/s)\n", path.c_str(), versus.c_str(), ratio, rates()[path],
                rates()[versus]);
  }
}

BENCHMARK_CAPTURE(BM_Iperf3, bare, "bare", "192.0.2.2", "5201", "")->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Iperf3, socks_direct, "socks_direct", "127.0.0.1", "15202", "")->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Iperf3, socks_line, "socks_line", "127.0.0.1", "15201", "")->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Iperf3, tun_direct, "tun_direct", "direct.test", "5201", "socks_direct")
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Iperf3, tun_line, "tun_line", "web.test", "5201", "socks_line")->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace kelvra
