// Floods of the local SOCKS and HTTP ports on loopback, and where descriptors and memory
// stand afterwards: SOCKS4 user ids that never end, handshakes left half done, and a burst
// of concurrent keep-alive requests whose upstream connections go idle in the forwarding
// pool. Each flood reports the descriptors and resident memory of this process before,
// at the peak, and once the servers have let go (the handshake limit, the pool's idle
// limit and its sweep). Bounded: KELVRA_FLOOD_CLIENTS clients per flood (default 400),
// about 45 s in all; nothing leaves loopback.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/inbound/http/http_server.hpp"
#include "core/inbound/socks/socks_server.hpp"
#include "core/net/socket_deadline.hpp"
#include "core/net/tcp_stream.hpp"
#include "core/runtime/runtime.hpp"
#include "core/runtime/task.hpp"
#include "platform/descriptor_limit.hpp"
#include "tests/proxies/scripted_origin.hpp"
#include "tests/support/blocking_client.hpp"

namespace {

namespace asio = boost::asio;
using namespace kelvra;
using namespace std::chrono_literals;

// Straight to loopback targets.
class LoopbackConnector final : public proxy::TargetConnector {
 public:
  asio::awaitable<Result<proxy::AutoProxyStream>> connect(const Address& target) override {
    const auto* address = std::get_if<SocketAddress>(&target);
    if (!address) co_return fail(io_other("names are not served here"));
    const auto this_executor = co_await asio::this_coro::executor;
    asio::ip::tcp::socket socket(this_executor);
    boost::system::error_code ec;
    co_await socket.async_connect(address->tcp(), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return fail(io_error_from(ec));
    co_return proxy::AutoProxyStream{std::make_unique<net::TcpStream>(std::move(socket)), false};
  }
};

int open_descriptors() {
  int n = 0;
  for (int fd = 0; fd < 1 << 16; ++fd) n += fcntl(fd, F_GETFD) != -1;
  return n;
}

double resident_mb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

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

// Waits until the descriptors are back at `target` or `limit` passed.
void settle(int target, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (open_descriptors() > target && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(250ms);
  malloc_trim(0);
}

struct Servers {
  Servers() {
    (void)platform::raise_descriptor_limit();
    auto connector = std::make_shared<LoopbackConnector>();
    http = http::new_http_service(connector);
    auto shared = std::make_shared<socks::SocksShared>();
    shared->config.mode = socks::InboundMode::Tcp;
    shared->connector = connector;
    shared->http = http;
    asio::ip::tcp::acceptor socks(runtime.context(), {asio::ip::address_v4::loopback(), 0});
    asio::ip::tcp::acceptor http_listener(runtime.context(), {asio::ip::address_v4::loopback(), 0});
    socks_port = socks.local_endpoint().port();
    http_port = http_listener.local_endpoint().port();
    const net::AcceptOpts options{.send_buffer_size = {}, .recv_buffer_size = {}, .keepalive = 15s, .nodelay = false};
    socks_task = runtime::spawn(runtime.executor(),
                                socks::socks_accept_loop(net::TcpListener{std::move(socks), options}, shared));
    http_task = runtime::spawn(runtime.executor(),
                               http::http_accept_loop(net::TcpListener{std::move(http_listener), options}, http));
    std::this_thread::sleep_for(300ms);  // the loops have made their workers' own descriptors
  }
  runtime::Runtime runtime;
  std::shared_ptr<http::HttpService> http;
  std::uint16_t socks_port = 0, http_port = 0;
  runtime::TaskHandle socks_task, http_task;
};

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

}  // namespace

BENCHMARK(BM_Socks4EndlessUserIds)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HalfHandshakes)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KeepAliveBurst)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
