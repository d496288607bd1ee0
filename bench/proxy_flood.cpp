// Floods of the local SOCKS and HTTP ports on loopback, and where descriptors and memory
// stand afterwards: SOCKS4 user ids that never end, handshakes left half done, a burst of
// concurrent keep-alive requests whose upstream connections go idle in the forwarding
// pool, requests to an origin that never answers whose clients leave, and latency tests
// of 30,000 lines at once through an ss-server. Each flood reports the descriptors and
// resident memory of this process before, at the peak, and once the servers have let go
// (the handshake limit, the pool's idle limit and its sweep, the clients' close, the
// probe queue draining). Bounded: KELVRA_FLOOD_CLIENTS clients per flood (default 400),
// about a minute and a half in all; nothing leaves loopback.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include "bench/local_servers.hpp"
#include "core/engine/engine_control.hpp"
#include "core/engine/engine_state.hpp"
#include "core/net/socket_deadline.hpp"
#include "tests/proxies/scripted_origin.hpp"
#include "tests/support/blocking_client.hpp"
#include "tests/support/peer_process.hpp"
#include "tests/support/test_context.hpp"

namespace {

namespace asio = boost::asio;
using namespace kelvra;
using namespace std::chrono_literals;
using bench::open_descriptors;
using bench::resident_mb;
using bench::Servers;

struct Figures {
  int fds_before, fds_peak, fds_after;
  double mb_before, mb_peak, mb_after;
};

void report(benchmark::State& state, const char* name, const Figures& f) {
  std::printf("%-22s descriptors %5d -> %5d -> %5d   resident MB %7.1f -> %7.1f -> %7.1f\n", name, f.fds_before,
              f.fds_peak, f.fds_after, f.mb_before, f.mb_peak, f.mb_after);
  state.counters["fds_before"] = f.fds_before;
  state.counters["fds_peak"] = f.fds_peak;
  state.counters["fds_after"] = f.fds_after;
  state.counters["mb_before"] = f.mb_before;
  state.counters["mb_after"] = f.mb_after;
}

// Waits until the descriptors are back at `target` or `limit` passed; then gives the free
// heap back unless the servers are to show that they do so themselves.
void settle(int target, std::chrono::seconds limit, bool trim = true) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (open_descriptors() > target && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(250ms);
  if (trim) malloc_trim(0);
}

int clients_per_flood() {
  const char* text = std::getenv("KELVRA_FLOOD_CLIENTS");
  return text ? std::max(1, std::atoi(text)) : 400;
}

// SOCKS4 user ids of 1 MiB each, without their 0 byte: each connection is closed after
// 255 bytes, so nothing piles up while the clients keep sending.
void BM_Socks4EndlessUserIds(benchmark::State& state) {
  Servers servers;
  Figures f{};
  for (auto _ : state) {
    f.fds_before = open_descriptors();
    f.mb_before = resident_mb();
    std::vector<std::unique_ptr<test::BlockingClient>> clients;
    const std::string chunk(64 * 1024, 'u');
    for (int i = 0; i < clients_per_flood(); ++i) {
      clients.push_back(std::make_unique<test::BlockingClient>(servers.socks_port));
      clients.back()->send(std::string("\x04\x01\x00\x50\x7f\x00\x00\x01", 8));
      try {
        for (int k = 0; k < 16; ++k) clients.back()->send(chunk);
      } catch (const std::exception&) {
        // closed by the server: the point of the flood
      }
    }
    f.fds_peak = open_descriptors();
    f.mb_peak = resident_mb();
    clients.clear();
    settle(f.fds_before, 10s);
    f.fds_after = open_descriptors();
    f.mb_after = resident_mb();
  }
  report(state, "socks4 user ids", f);
}

// Half a SOCKS5 greeting, half a SOCKS5 request, half an HTTP head, on both ports: held
// until the handshake limit closes them, while the clients stay connected.
void BM_HalfHandshakes(benchmark::State& state) {
  Servers servers;
  Figures f{};
  for (auto _ : state) {
    f.fds_before = open_descriptors();
    f.mb_before = resident_mb();
    std::vector<std::unique_ptr<test::BlockingClient>> clients;
    const std::string halves[] = {std::string("\x05\x02\x00", 3),
                                  std::string("\x05\x01\x00\x05\x01\x00\x03\x20part", 12),
                                  "GET http://127.0.0.1:9/ HTTP/1.1\r\nHost: a"};
    for (int i = 0; i < clients_per_flood(); ++i) {
      const bool http_port = i % 4 == 3;
      clients.push_back(std::make_unique<test::BlockingClient>(http_port ? servers.http_port : servers.socks_port));
      const int half = http_port ? 2 : i % 3;
      clients.back()->send(halves[half]);
      if (half == 1) (void)clients.back()->receive(2);  // the method choice came before the stall
    }
    std::this_thread::sleep_for(500ms);
    f.fds_peak = open_descriptors();
    f.mb_peak = resident_mb();
    // The servers close their sides at the limit; the clients' own sockets are counted
    // until they see it, so wait for the limit and then let them go.
    std::this_thread::sleep_for(net::kHandshakeLimit + 1s);
    int closed = 0;
    for (auto& c : clients) closed += c->closed_by_peer(1000ms);
    const std::size_t flooded = clients.size();
    clients.clear();
    settle(f.fds_before, 5s);
    f.fds_after = open_descriptors();
    f.mb_after = resident_mb();
    state.counters["closed_by_server"] = closed;
    std::printf("half handshakes closed by the servers: %d of %zu\n", closed, flooded);
  }
  report(state, "half handshakes", f);
}

// Concurrent keep-alive requests through the HTTP port to one origin: every request holds
// an upstream connection until all are in; afterwards the pool keeps at most 8 of them for
// the key and sweeps those out after the idle limit, with no further request.
void BM_KeepAliveBurst(benchmark::State& state) {
  Servers servers;
  Figures f{};
  for (auto _ : state) {
    const int count = clients_per_flood();
    std::atomic<int> waiting = 0;
    test::ScriptedOrigin origin([&](test::OriginConnection& c, int) {
      if (c.read_head().empty()) return;
      ++waiting;
      for (int i = 0; i < 1000 && waiting < count; ++i) std::this_thread::sleep_for(10ms);
      c.write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
      while (!c.peer_closed(200ms)) {
      }
    });
    f.fds_before = open_descriptors();
    f.mb_before = resident_mb();
    std::vector<std::thread> clients;
    for (int i = 0; i < count; ++i) {
      clients.emplace_back([&] {
        test::BlockingClient client(servers.http_port);
        client.send("GET " + origin.base() + "/ HTTP/1.1\r\n\r\n");
        (void)test::read_response(client);
      });
    }
    for (int i = 0; i < 200 && waiting < count; ++i) std::this_thread::sleep_for(50ms);
    f.fds_peak = open_descriptors();
    f.mb_peak = resident_mb();
    for (auto& t : clients) t.join();
    std::printf("after the burst: %zu idle upstream connections pooled\n", servers.http->client->idle_count());
    // The origin's own sockets go once the pool has let go of the other ends.
    settle(f.fds_before, http::HttpClient::kIdleLimit + http::HttpClient::kSweepPeriod + 5s);
    f.fds_after = open_descriptors();
    f.mb_after = resident_mb();
  }
  report(state, "keep-alive burst", f);
}

// Counts the Ping events of the engine's output.
class PingCount final : public proxy::EngineOutput {
 public:
  asio::awaitable<Status> send_event(proxy::EngineEvent event) override {
    if (auto* ping = std::get_if<proxy::PingEvent>(&event)) {
      std::lock_guard lock(mutex_);
      ++answers_;
      if (ping->delay > 0) ++measured_;
      if (ping->delay < 0) ++failed_;
      changed_.notify_all();
    }
    co_return Status{};
  }
  asio::awaitable<Status> output_ready() override { co_return Status{}; }
  void wait_for(int answers, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return answers_ >= answers; });
  }
  void reset() {
    std::lock_guard lock(mutex_);
    answers_ = measured_ = failed_ = 0;
  }
  int answers() {
    std::lock_guard lock(mutex_);
    return answers_;
  }
  int measured() {
    std::lock_guard lock(mutex_);
    return measured_;
  }
  int failed() {
    std::lock_guard lock(mutex_);
    return failed_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int answers_ = 0, measured_ = 0, failed_ = 0;
};

// An origin on a thread of its own, with no thread per connection (a flood of probes
// would leave one stack each): it reads a request head, then answers at once, or keeps
// silent until the other side closes.
class LoopbackOrigin {
 public:
  explicit LoopbackOrigin(bool answer) : answer_(answer), acceptor_(io_, {asio::ip::address_v4::loopback(), 0}) {
    asio::co_spawn(io_, accept_loop(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~LoopbackOrigin() {
    io_.stop();
    thread_.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port()); }
  int heads() const { return heads_; }
  int ended() const { return ended_; }

 private:
  asio::awaitable<void> accept_loop() {
    for (;;) {
      boost::system::error_code ec;
      auto socket = co_await acceptor_.async_accept(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      asio::co_spawn(io_, serve(std::move(socket)), asio::detached);
    }
  }
  asio::awaitable<void> serve(asio::ip::tcp::socket socket) {
    boost::system::error_code ec;
    std::string input;
    auto buffer = asio::dynamic_buffer(input, 64 * 1024);
    co_await asio::async_read_until(socket, buffer, "\r\n\r\n", asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    ++heads_;
    if (answer_) {
      static const std::string kAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
      co_await asio::async_write(socket, asio::buffer(kAnswer), asio::redirect_error(asio::use_awaitable, ec));
    }
    // Until the other side closes; a kept-alive client's next head is read and answered too.
    for (;;) {
      input.clear();
      co_await asio::async_read_until(socket, buffer, "\r\n\r\n", asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      if (answer_) {
        static const std::string kAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        co_await asio::async_write(socket, asio::buffer(kAnswer), asio::redirect_error(asio::use_awaitable, ec));
      }
    }
    ++ended_;
  }

  bool answer_;
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::atomic<int> heads_ = 0, ended_ = 0;
  std::thread thread_;
};

// Clients that send a request to an origin that never answers and leave after 2 s, on
// the HTTP port and as HTTP on the SOCKS port: every forwarding ends with its client, and
// descriptors and memory go back to where they were without waiting for the origin.
void BM_SilentOrigin(benchmark::State& state) {
  Servers servers;
  Figures f{};
  LoopbackOrigin origin(false);
  const int count = clients_per_flood();
  // Clients that each send a request, wait until all requests are at the origin, then
  // leave after 2 s without an answer.
  auto flood = [&](int clients, bool measure) {
    const int asked_before = origin.heads();
    std::vector<std::unique_ptr<test::BlockingClient>> waiting;
    for (int i = 0; i < clients; ++i) {
      waiting.push_back(std::make_unique<test::BlockingClient>(i % 2 ? servers.socks_port : servers.http_port));
      waiting.back()->send("GET " + origin.base() + "/ HTTP/1.1\r\n\r\n");
    }
    for (int i = 0; i < 200 && origin.heads() - asked_before < clients; ++i) std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(2s);
    if (measure) {
      f.fds_peak = open_descriptors();
      f.mb_peak = resident_mb();
    }
  };
  // A first flood leaves what stays for the process's life (the workers' arenas and
  // their lent-buffer free lists); the figures are those of the second.
  const int descriptors = open_descriptors();
  flood(count, false);
  settle(descriptors, 10s, false);
  for (auto _ : state) {
    f.fds_before = open_descriptors();
    f.mb_before = resident_mb();
    flood(count, true);
    settle(f.fds_before, 10s, false);
    f.fds_after = open_descriptors();
    f.mb_after = resident_mb();
    std::printf("silent origin: %d requests reached it, %d of its connections ended by the proxy\n", origin.heads(),
                origin.ended());
  }
  report(state, "silent origin", f);
}

// Latency tests as the interface sends them, frames of 300 lines, 100 frames at once,
// through a real ss-server to an origin that answers at once: the probes in flight stay
// bounded, what the queue cannot take is answered at once, and once every line has its
// answer the descriptors are back and the heap has been given back by the engine itself
// (no trim here).
void BM_LatencyFlood(benchmark::State& state) {
  if (!test::have_program("ss-server")) {
    state.SkipWithError("needs ss-server");
    for (auto _ : state) {
    }
    return;
  }
  const std::uint16_t ss_port = test::free_tcp_port();
  test::ChildProcess ss(
      {"ss-server", "-s", "127.0.0.1", "-p", std::to_string(ss_port), "-k", "flood", "-m", "aes-256-gcm"});
  (void)test::wait_for_tcp_port(ss_port, 30s, &ss);
  LoopbackOrigin origin(true);
  ::setenv("KELVRA_PROBE_HOST", "127.0.0.1", 1);
  ::setenv("KELVRA_PROBE_PORT", std::to_string(origin.port()).c_str(), 1);
  auto output = std::make_shared<PingCount>();
  {
    std::unique_lock lock(engine::engine_state().lock);
    engine::engine_state().state.context = test::make_test_context(2);
    engine::engine_state().state.output = output;
  }
  const std::string link = "ss://YWVzLTI1Ni1nY206Zmxvb2Q@127.0.0.1:" + std::to_string(ss_port) + "#l";
  auto ping_frames = [&](int frames) {
    for (int frame = 0; frame < frames; ++frame) {
      std::vector<config::Outbound> lines;
      for (int i = 0; i < 300; ++i)
        lines.push_back({i, "f" + std::to_string(frame) + "-" + std::to_string(i), link, ""});
      (void)engine::ping_outbounds(std::move(lines));
    }
  };
  ping_frames(1);  // the workers' own descriptors and the queue's first runners
  output->wait_for(300, 60s);
  Figures f{};
  for (auto _ : state) {
    output->reset();
    f.fds_before = open_descriptors();
    f.mb_before = resident_mb();
    std::atomic<bool> sampling = true;
    std::thread sampler([&] {
      while (sampling) {
        f.fds_peak = std::max(f.fds_peak, open_descriptors());
        f.mb_peak = std::max(f.mb_peak, resident_mb());
        std::this_thread::sleep_for(20ms);
      }
    });
    const auto start = std::chrono::steady_clock::now();
    ping_frames(100);
    output->wait_for(30000, 300s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    sampling = false;
    sampler.join();
    settle(f.fds_before, 10s, false);
    f.fds_after = open_descriptors();
    f.mb_after = resident_mb();
    std::printf("latency flood: %d answers in %lld ms, %d measured, %d failed at once or on the way\n",
                output->answers(), static_cast<long long>(took.count()), output->measured(), output->failed());
  }
  report(state, "latency flood", f);
  std::unique_lock lock(engine::engine_state().lock);
  engine::engine_state().state.context.reset();
  engine::engine_state().state.output.reset();
}

}  // namespace

BENCHMARK(BM_Socks4EndlessUserIds)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HalfHandshakes)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KeepAliveBurst)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SilentOrigin)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LatencyFlood)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
