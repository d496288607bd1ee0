// The engine's SOCKS port beside ss-local, both in front of the same ss-server on
// loopback, to an origin in this process. Measures single-connection download and upload
// throughput (1 GiB each) and the proxy's CPU seconds per GiB downloaded (aes-256-gcm and
// chacha20-ietf-poly1305), connections per second with the client speaking first and CPU
// per connection, and memory per 1000 idle proxied connections (aes-256-gcm); prints a
// table with the engine's ratio to ss-local. Needs ss-server and ss-local on PATH; nothing
// leaves loopback. With KELVRA_BENCH_CONNECTIONS_ONLY=1 only connections per second are
// measured. The connection rows also split the client's wait per connection into the
// time until the CONNECT reply and the time from the first data to the answer. The
// parallel rows run kParallelClients clients at once in front of a line served by
// kLineServers ss-server processes sharing one port (so the line is not the bottleneck),
// first on the whole machine, then with the engine's workers and ss-local held to the
// same two cores.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "core/common/narrow.hpp"
#include "core/inbound/socks/socks_server.hpp"
#include "core/net/dns_context.hpp"
#include "core/outbound/connect_outbound.hpp"
#include "core/outbound/server_link.hpp"
#include "core/runtime/runtime.hpp"
#include "core/runtime/task.hpp"
#include "tests/support/peer_process.hpp"

namespace {

namespace asio = boost::asio;
using namespace kelvra;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kTransferBytes = 1ull << 30;
constexpr std::chrono::milliseconds kConnectWindow{4000};
constexpr int kConnectRounds = 8;
constexpr int kIdleConnections = 1000;
constexpr std::size_t kChunk = 64 * 1024;
constexpr int kParallelClients = 32;
constexpr int kLineServers = 4;

// Connects `target` through the line, counted like the engine's proxied streams.
class LineConnector final : public proxy::TargetConnector {
 public:
  explicit LineConnector(outbound::OutboundSettings line) : line_(std::move(line)) {}

  asio::awaitable<Result<proxy::AutoProxyStream>> connect(const Address& target) override {
    auto opening = outbound::connect_outbound(outbound::OutboundEnv{dns_, opts_}, line_, target);
    auto stream = co_await std::move(opening);
    if (!stream) co_return fail(std::move(stream.error()));
    StreamPtr counted = std::make_unique<proxy::CountedStream>(std::move(*stream), counter_);
    co_return proxy::AutoProxyStream{std::move(counted), true};
  }

 private:
  outbound::OutboundSettings line_;
  net::DnsContext dns_;
  net::ConnectOpts opts_;
  std::shared_ptr<routing::FlowCounter> counter_ = std::make_shared<routing::FlowCounter>();
};

int connect_loopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

bool send_all(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool recv_exact(int fd, void* data, std::size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = ::recv(fd, p, size, 0);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A SOCKS5 CONNECT to 127.0.0.1:`target` through the proxy on `proxy`; the connected
// descriptor or -1.
int socks_connect(std::uint16_t proxy, std::uint16_t target) {
  int fd = connect_loopback(proxy);
  if (fd < 0) return -1;
  const std::uint8_t request[] = {
      5, 1, 0, 5, 1, 0, 1, 127, 0, 0, 1, static_cast<std::uint8_t>(target >> 8), static_cast<std::uint8_t>(target)};
  std::uint8_t reply[12];
  if (!send_all(fd, request, sizeof request) || !recv_exact(fd, reply, sizeof reply) || reply[3] != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The origin: the first byte of a connection says what it wants. 'D': 1 GiB follows from
// the origin. 'U': the client sends 1 GiB, the origin answers one byte once it has all of
// it (no half-close: ss-server ends both directions at the client's end of stream).
// 'P': one byte back, then close. 'I': held open until the origin stops.
class Origin {
 public:
  Origin() : acceptor_(context_, {asio::ip::address_v4::loopback(), 0}) {
    port = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { serve(); });
  }
  ~Origin() {
    stopping_ = true;
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    thread_.join();
    wait_served();
    for (int fd : idle_) ::close(fd);
  }
  std::uint16_t port = 0;

  // CPU time the accepting thread and the ended serving threads have used.
  std::chrono::nanoseconds cpu_time() {
    clockid_t clock{};
    timespec t{};
    if (::pthread_getcpuclockid(thread_.native_handle(), &clock) != 0 || ::clock_gettime(clock, &t) != 0) return {};
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec) +
           std::chrono::nanoseconds(served_cpu_ns_.load());
  }
  // Waits (up to a second) until no serving thread runs, so that cpu_time() holds theirs.
  void wait_served() {
    for (int i = 0; i < 1000 && serving_.load() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

 private:
  void serve() {
    for (;;) {
      boost::system::error_code ec;
      auto socket = acceptor_.accept(ec);
      if (ec || stopping_) return;
      int fd = socket.release();
      std::uint8_t what = 0;
      if (!recv_exact(fd, &what, 1)) {
        ::close(fd);
        continue;
      }
      if (what == 'I') {
        idle_.push_back(fd);
        continue;
      }
      if (what == 'P') {
        // Answered here: a thread per connection would cost more than what is measured,
        // and its creation contends with the engine, which shares this process.
        send_all(fd, "k", 1);
        ::close(fd);
        continue;
      }
      ++serving_;
      std::thread([this, fd, what] {
        serve_one(fd, what);
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        served_cpu_ns_ += t.tv_sec * 1'000'000'000ll + t.tv_nsec;
        --serving_;
      }).detach();
    }
  }
  static void serve_one(int fd, std::uint8_t what) {
    std::vector<char> buffer(kChunk, 'x');
    if (what == 'D') {
      for (std::uint64_t sent = 0; sent < kTransferBytes; sent += kChunk)
        if (!send_all(fd, buffer.data(), kChunk)) break;
    } else if (what == 'U') {
      std::uint64_t got = 0;
      for (ssize_t n; got < kTransferBytes && (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;)
        got += kelvra::to_size(n);
      if (got == kTransferBytes) send_all(fd, "k", 1);
    } else {
      send_all(fd, "k", 1);
    }
    ::close(fd);
  }

  asio::io_context context_;
  asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> serving_{0};
  std::atomic<long long> served_cpu_ns_{0};
  std::vector<int> idle_;
};

struct Figures {
  double download_mib_s = 0;
  double download_cpu_s_per_gib = 0;  // aes-256-gcm
  double chacha_download_mib_s = 0;
  double chacha_cpu_s_per_gib = 0;
  double upload_mib_s = 0;
  double connections_per_s = 0;
  double cpu_us_per_connection = 0;
  double reply_us = 0;
  double answer_us = 0;
  double kib_per_1000_idle = 0;
  double parallel_per_s = 0;
  double parallel_cpu_us = 0;
  double two_core_parallel_per_s = 0;
};

long rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return 0;
}

struct Transfer {
  double mib_per_s = 0;
  double cpu_s_per_gib = 0;
};

// 1 GiB from the origin through `proxy`, and the CPU time `cpu_time` counts meanwhile.
template <class CpuTime>
Transfer download(std::uint16_t proxy, Origin& origin, CpuTime cpu_time) {
  int fd = socks_connect(proxy, origin.port);
  if (fd < 0) return {};
  std::vector<char> buffer(kChunk);
  const auto cpu_before = cpu_time();
  const auto start = Clock::now();
  send_all(fd, "D", 1);
  std::uint64_t got = 0;
  for (ssize_t n; got < kTransferBytes && (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;)
    got += kelvra::to_size(n);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  origin.wait_served();
  const double cpu = std::chrono::duration<double>(cpu_time() - cpu_before).count();
  ::close(fd);
  if (got != kTransferBytes) return {};
  const double gib = kTransferBytes / double(1ull << 30);
  return {kTransferBytes / 1048576.0 / seconds, cpu / gib};
}

double upload(std::uint16_t proxy, std::uint16_t origin) {
  int fd = socks_connect(proxy, origin);
  if (fd < 0) return 0;
  std::vector<char> buffer(kChunk, 'u');
  const auto start = Clock::now();
  send_all(fd, "U", 1);
  bool ok = true;
  for (std::uint64_t sent = 0; ok && sent < kTransferBytes; sent += kChunk) ok = send_all(fd, buffer.data(), kChunk);
  char ack = 0;
  ok = ok && recv_exact(fd, &ack, 1);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(fd);
  return ok ? kTransferBytes / 1048576.0 / seconds : 0;
}

// What sequential connections through one proxy came to: how many were answered, and the
// time the client spent in each step (summed over them).
struct ConnectionSteps {
  int answered = 0;
  Clock::duration until_reply{};   // connect, greeting and request until the CONNECT reply
  Clock::duration until_answer{};  // the first data until the origin's answer
};

// Sequential connections for `window`: connect, send first, read the answer, close.
ConnectionSteps answered_connections(std::uint16_t proxy, std::uint16_t origin, Clock::duration window) {
  ConnectionSteps steps;
  const auto start = Clock::now();
  while (Clock::now() - start < window) {
    const auto opening = Clock::now();
    int fd = socks_connect(proxy, origin);
    if (fd < 0) continue;
    const auto replied = Clock::now();
    char ack = 0;
    if (send_all(fd, "P", 1) && recv_exact(fd, &ack, 1)) {
      ++steps.answered;
      steps.until_reply += replied - opening;
      steps.until_answer += Clock::now() - replied;
    }
    ::close(fd);
  }
  return steps;
}

std::chrono::nanoseconds to_duration(const timeval& t) {
  return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
}

std::chrono::nanoseconds this_thread_cpu_time() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// CPU time of this process without this thread and the origin's: the engine's share.
std::chrono::nanoseconds engine_cpu_time(Origin& origin) {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return to_duration(usage.ru_utime) + to_duration(usage.ru_stime) - this_thread_cpu_time() - origin.cpu_time();
}

// CPU time of a single-threaded process, from the scheduler's account.
std::chrono::nanoseconds process_cpu_time(pid_t pid) {
  std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
  long long on_cpu_ns = 0;
  schedstat >> on_cpu_ns;
  return std::chrono::nanoseconds(on_cpu_ns);
}

// The thread ids of this process's engine workers.
std::vector<pid_t> worker_threads() {
  std::vector<pid_t> ids;
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return ids;
  while (const dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name == "kelvra-worker") ids.push_back(static_cast<pid_t>(std::stol(entry->d_name)));
  }
  ::closedir(tasks);
  return ids;
}

// CPU time of the engine's worker threads, from the scheduler's account.
std::chrono::nanoseconds workers_cpu_time() {
  std::chrono::nanoseconds total{};
  for (pid_t id : worker_threads()) {
    std::ifstream schedstat("/proc/self/task/" + std::to_string(id) + "/schedstat");
    long long on_cpu_ns = 0;
    schedstat >> on_cpu_ns;
    total += std::chrono::nanoseconds(on_cpu_ns);
  }
  return total;
}

// Holds the engine's workers and `reference_pid` to the first `cores` processors, or lets
// them run anywhere again (cores 0).
void hold_to_cores(pid_t reference_pid, int cores) {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int count = cores > 0 ? cores : static_cast<int>(std::thread::hardware_concurrency());
  for (int i = 0; i < count; ++i) CPU_SET(static_cast<std::size_t>(i), &set);
  for (pid_t id : worker_threads()) ::sched_setaffinity(id, sizeof set, &set);
  ::sched_setaffinity(reference_pid, sizeof set, &set);
}

struct ConnectionFigures {
  double per_second = 0;
  double cpu_us_per_connection = 0;
  double reply_us = 0;   // mean time to the CONNECT reply
  double answer_us = 0;  // mean time from the first data to the answer
};

// Connections per second through each proxy, and the proxy's CPU time per connection,
// measured in alternating short rounds so that both see the same machine load.
std::pair<ConnectionFigures, ConnectionFigures> connection_rates(std::uint16_t engine, std::uint16_t reference,
                                                                 pid_t reference_pid, Origin& origin) {
  const Clock::duration round = kConnectWindow / kConnectRounds;
  ConnectionSteps engine_steps, reference_steps;
  std::chrono::nanoseconds engine_cpu{}, reference_cpu{};
  auto add = [](ConnectionSteps& total, const ConnectionSteps& round_steps) {
    total.answered += round_steps.answered;
    total.until_reply += round_steps.until_reply;
    total.until_answer += round_steps.until_answer;
  };
  for (int i = 0; i < kConnectRounds; ++i) {
    const auto engine_before = engine_cpu_time(origin);
    add(engine_steps, answered_connections(engine, origin.port, round));
    engine_cpu += engine_cpu_time(origin) - engine_before;
    const auto reference_before = process_cpu_time(reference_pid);
    add(reference_steps, answered_connections(reference, origin.port, round));
    reference_cpu += process_cpu_time(reference_pid) - reference_before;
  }
  const double seconds = std::chrono::duration<double>(kConnectWindow).count();
  auto figures = [seconds](const ConnectionSteps& steps, std::chrono::nanoseconds cpu) {
    const int done = steps.answered;
    if (done == 0) return ConnectionFigures{};
    auto mean_us = [done](auto d) { return std::chrono::duration<double, std::micro>(d).count() / done; };
    return ConnectionFigures{done / seconds, mean_us(cpu), mean_us(steps.until_reply), mean_us(steps.until_answer)};
  };
  return {figures(engine_steps, engine_cpu), figures(reference_steps, reference_cpu)};
}

// `clients` clients at once, each making sequential connections for `window`.
int parallel_answered(std::uint16_t proxy, std::uint16_t origin, Clock::duration window, int clients) {
  std::atomic<int> answered{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i)
    threads.emplace_back([&] { answered += answered_connections(proxy, origin, window).answered; });
  for (auto& thread : threads) thread.join();
  return answered.load();
}

struct ParallelFigures {
  double engine_per_second = 0;
  double reference_per_second = 0;
  double engine_cpu_us = 0;  // per connection
  double reference_cpu_us = 0;
};

// Connections per second and CPU per connection of each proxy with kParallelClients
// clients at once, in alternating rounds.
ParallelFigures parallel_rates(std::uint16_t engine, std::uint16_t reference, pid_t reference_pid, Origin& origin) {
  const Clock::duration round = kConnectWindow / kConnectRounds;
  int engine_done = 0, reference_done = 0;
  std::chrono::nanoseconds engine_cpu{}, reference_cpu{};
  for (int i = 0; i < kConnectRounds; ++i) {
    const auto engine_before = workers_cpu_time();
    engine_done += parallel_answered(engine, origin.port, round, kParallelClients);
    engine_cpu += workers_cpu_time() - engine_before;
    const auto reference_before = process_cpu_time(reference_pid);
    reference_done += parallel_answered(reference, origin.port, round, kParallelClients);
    reference_cpu += process_cpu_time(reference_pid) - reference_before;
  }
  const double seconds = std::chrono::duration<double>(kConnectWindow).count();
  auto per = [](std::chrono::nanoseconds cpu, int done) {
    return done > 0 ? std::chrono::duration<double, std::micro>(cpu).count() / done : 0.0;
  };
  return {engine_done / seconds, reference_done / seconds, per(engine_cpu, engine_done),
          per(reference_cpu, reference_done)};
}

double idle_memory(std::uint16_t proxy, std::uint16_t origin, pid_t proxy_pid) {
  const long before = rss_kib(proxy_pid);
  std::vector<int> clients;
  for (int i = 0; i < kIdleConnections; ++i) {
    int fd = socks_connect(proxy, origin);
    if (fd < 0) break;
    send_all(fd, "I", 1);
    clients.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));  // first-data waits and writes settle
  const long after = rss_kib(proxy_pid);
  const bool complete = clients.size() == kIdleConnections;
  for (int fd : clients) ::close(fd);
  return complete ? static_cast<double>(after - before) : 0;
}

bool connections_only() {
  const char* value = std::getenv("KELVRA_BENCH_CONNECTIONS_ONLY");
  return value != nullptr && std::string_view(value) == "1";
}

// One proxy under measurement: its SOCKS ports for each method, the process it lives in,
// and a clock of the CPU time it has used.
struct Proxy {
  std::uint16_t aes_port = 0;
  std::uint16_t chacha_port = 0;
  pid_t pid = 0;
  std::function<std::chrono::nanoseconds()> cpu_time;
};

Figures measure(const Proxy& proxy, Origin& origin) {
  Figures f;
  const Transfer aes = download(proxy.aes_port, origin, proxy.cpu_time);
  f.download_mib_s = aes.mib_per_s;
  f.download_cpu_s_per_gib = aes.cpu_s_per_gib;
  const Transfer chacha = download(proxy.chacha_port, origin, proxy.cpu_time);
  f.chacha_download_mib_s = chacha.mib_per_s;
  f.chacha_cpu_s_per_gib = chacha.cpu_s_per_gib;
  f.upload_mib_s = upload(proxy.aes_port, origin.port);
  f.kib_per_1000_idle = idle_memory(proxy.aes_port, origin.port, proxy.pid);
  return f;
}

double ratio(double ours, double theirs) { return theirs > 0 ? ours / theirs : 0.0; }

void print_table(const Figures& engine, const Figures& reference) {
  auto row = [](const char* name, double ours, double theirs, const char* unit) {
    std::printf("%-46s %12.2f %12.2f %8.2f  %s\n", name, ours, theirs, ratio(ours, theirs), unit);
  };
  std::printf("\n%-46s %12s %12s %8s\n", "", "engine", "ss-local", "ratio");
  row("download, one connection, aes-256-gcm", engine.download_mib_s, reference.download_mib_s, "MiB/s");
  row("download, one connection, chacha20", engine.chacha_download_mib_s, reference.chacha_download_mib_s, "MiB/s");
  row("CPU per GiB downloaded, aes-256-gcm", engine.download_cpu_s_per_gib, reference.download_cpu_s_per_gib,
      "s (lower is better)");
  row("CPU per GiB downloaded, chacha20", engine.chacha_cpu_s_per_gib, reference.chacha_cpu_s_per_gib,
      "s (lower is better)");
  row("upload, one connection, aes-256-gcm", engine.upload_mib_s, reference.upload_mib_s, "MiB/s");
  row("connections per second", engine.connections_per_s, reference.connections_per_s, "1/s");
  row("CPU per connection", engine.cpu_us_per_connection, reference.cpu_us_per_connection, "us (lower is better)");
  row("  client's wait for the CONNECT reply", engine.reply_us, reference.reply_us, "us (lower is better)");
  row("  client's wait from first data to answer", engine.answer_us, reference.answer_us, "us (lower is better)");
  row("connections per second, 32 parallel", engine.parallel_per_s, reference.parallel_per_s, "1/s");
  row("CPU per connection, 32 parallel", engine.parallel_cpu_us, reference.parallel_cpu_us, "us (lower is better)");
  row("connections per second, 32 parallel, 2 cores", engine.two_core_parallel_per_s, reference.two_core_parallel_per_s,
      "1/s");
  row("memory, 1000 idle connections", engine.kib_per_1000_idle, reference.kib_per_1000_idle, "KiB (lower is better)");
  std::printf("\n");
}

// The engine's SOCKS port in front of `line`, served until the bench ends.
struct EngineListener {
  EngineListener(runtime::Runtime& runtime, const outbound::OutboundSettings& line)
      : listener(runtime.context(), {asio::ip::address_v4::loopback(), 0}), port(listener.local_endpoint().port()) {
    auto shared = std::make_shared<socks::SocksShared>();
    shared->connector = std::make_shared<LineConnector>(line);
    task =
        runtime::spawn(runtime.executor(), socks::socks_accept_loop(net::TcpListener{std::move(listener), {}}, shared));
  }
  asio::ip::tcp::acceptor listener;
  std::uint16_t port;
  runtime::TaskHandle task;
};

// ss-server and ss-local of one method, and the engine's line to that ss-server; with
// `more_servers`, that many more ss-server processes share the server's port.
struct ReferencePair {
  static std::vector<std::string> server_command(const std::string& method, std::uint16_t port) {
    return {"ss-server", "-s",   "127.0.0.1", "-p",    std::to_string(port), "-k", "bench",
            "-m",        method, "-n",        "65535", "--reuse-port"};
  }
  ReferencePair(const std::string& method, const std::string& userinfo, int more_servers = 0)
      : server_port(kelvra::test::free_tcp_port()),
        local_port(kelvra::test::free_tcp_port()),
        server(server_command(method, server_port)),
        local({"ss-local", "-s", "127.0.0.1", "-p", std::to_string(server_port), "-b", "127.0.0.1", "-l",
               std::to_string(local_port), "-k", "bench", "-m", method, "-n", "65535"}),
        line(outbound::parse_server_link("ss://" + userinfo + "@127.0.0.1:" + std::to_string(server_port) + "#b")) {
    for (int i = 0; i < more_servers; ++i)
      more.push_back(std::make_unique<kelvra::test::ChildProcess>(server_command(method, server_port)));
  }
  bool ready() const {
    return kelvra::test::wait_for_tcp_port(server_port) && kelvra::test::wait_for_tcp_port(local_port) &&
           line.has_value();
  }
  std::uint16_t server_port;
  std::uint16_t local_port;
  kelvra::test::ChildProcess server;
  kelvra::test::ChildProcess local;
  Result<outbound::OutboundSettings> line;
  std::vector<std::unique_ptr<kelvra::test::ChildProcess>> more;
};

void BM_SocksVsSsLocal(benchmark::State& state) {
  using kelvra::test::have_program;
  if (!have_program("ss-server") || !have_program("ss-local")) {
    state.SkipWithError("needs ss-server and ss-local");
    return;
  }
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 16384));
  ::setrlimit(RLIMIT_NOFILE, &files);

  // userinfo: base64("<method>:bench")
  ReferencePair aes("aes-256-gcm", "YWVzLTI1Ni1nY206YmVuY2g", kLineServers - 1);
  ReferencePair chacha("chacha20-ietf-poly1305", "Y2hhY2hhMjAtaWV0Zi1wb2x5MTMwNTpiZW5jaA");
  if (!aes.ready() || !chacha.ready()) {
    state.SkipWithError("ss-server or ss-local did not start");
    return;
  }

  runtime::Runtime runtime;
  EngineListener engine_aes(runtime, *aes.line);
  EngineListener engine_chacha(runtime, *chacha.line);
  Origin origin;
  const Proxy engine_proxy{engine_aes.port, engine_chacha.port, ::getpid(),
                           [&origin] { return engine_cpu_time(origin); }};
  // Each ss-local runs in a process of its own: both clocks together are the reference's.
  const pid_t aes_pid = aes.local.pid(), chacha_pid = chacha.local.pid();
  const Proxy reference_proxy{aes.local_port, chacha.local_port, aes_pid,
                              [=] { return process_cpu_time(aes_pid) + process_cpu_time(chacha_pid); }};

  Figures engine, reference;
  for (auto _ : state) {
    if (!connections_only()) {
      engine = measure(engine_proxy, origin);
      reference = measure(reference_proxy, origin);
    }
    const auto [engine_rate, reference_rate] = connection_rates(engine_aes.port, aes.local_port, aes_pid, origin);
    engine.connections_per_s = engine_rate.per_second;
    engine.cpu_us_per_connection = engine_rate.cpu_us_per_connection;
    reference.connections_per_s = reference_rate.per_second;
    reference.cpu_us_per_connection = reference_rate.cpu_us_per_connection;
    engine.reply_us = engine_rate.reply_us;
    engine.answer_us = engine_rate.answer_us;
    reference.reply_us = reference_rate.reply_us;
    reference.answer_us = reference_rate.answer_us;
    const ParallelFigures parallel = parallel_rates(engine_aes.port, aes.local_port, aes_pid, origin);
    engine.parallel_per_s = parallel.engine_per_second;
    reference.parallel_per_s = parallel.reference_per_second;
    engine.parallel_cpu_us = parallel.engine_cpu_us;
    reference.parallel_cpu_us = parallel.reference_cpu_us;
    hold_to_cores(aes_pid, 2);
    const ParallelFigures held = parallel_rates(engine_aes.port, aes.local_port, aes_pid, origin);
    hold_to_cores(aes_pid, 0);
    engine.two_core_parallel_per_s = held.engine_per_second;
    reference.two_core_parallel_per_s = held.reference_per_second;
  }
  state.counters["download_ratio"] = ratio(engine.download_mib_s, reference.download_mib_s);
  state.counters["cpu_per_gib_aes_ratio"] = ratio(engine.download_cpu_s_per_gib, reference.download_cpu_s_per_gib);
  state.counters["cpu_per_gib_chacha_ratio"] = ratio(engine.chacha_cpu_s_per_gib, reference.chacha_cpu_s_per_gib);
  state.counters["upload_ratio"] = ratio(engine.upload_mib_s, reference.upload_mib_s);
  state.counters["cps_ratio"] = ratio(engine.connections_per_s, reference.connections_per_s);
  state.counters["cpu_per_connection_ratio"] = ratio(engine.cpu_us_per_connection, reference.cpu_us_per_connection);
  state.counters["memory_ratio"] = ratio(engine.kib_per_1000_idle, reference.kib_per_1000_idle);
  state.counters["parallel_cps_ratio"] = ratio(engine.parallel_per_s, reference.parallel_per_s);
  state.counters["parallel_cpu_per_connection_ratio"] = ratio(engine.parallel_cpu_us, reference.parallel_cpu_us);
  state.counters["two_core_parallel_cps_ratio"] =
      ratio(engine.two_core_parallel_per_s, reference.two_core_parallel_per_s);
  print_table(engine, reference);
}

BENCHMARK(BM_SocksVsSsLocal)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
