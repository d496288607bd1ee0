// One plain-HTTP request through the HTTP port against the same request through the
// SOCKS port, each on a fresh client connection to an origin on loopback that answers at
// once: the forwarder's own cost per request should stay within a few milliseconds of the
// tunnel's. Nothing leaves loopback.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include "bench/local_servers.hpp"
#include "tests/proxies/scripted_origin.hpp"
#include "tests/support/blocking_client.hpp"

namespace {

namespace asio = boost::asio;
using namespace kelvra;
using namespace std::chrono_literals;

// Answers each request head at once and keeps the connection for the next one.
class AnsweringOrigin {
 public:
  AnsweringOrigin() : acceptor_(io_, {asio::ip::address_v4::loopback(), 0}) {
    asio::co_spawn(io_, accept_loop(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~AnsweringOrigin() {
    io_.stop();
    thread_.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  asio::awaitable<void> accept_loop() {
    for (;;) {
      boost::system::error_code ec;
      auto socket = co_await acceptor_.async_accept(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      asio::co_spawn(io_, serve(std::move(socket)), asio::detached);
    }
  }
  static asio::awaitable<void> serve(asio::ip::tcp::socket socket) {
    static const std::string kAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    std::string input;
    for (;;) {
      boost::system::error_code ec;
      const std::size_t n = co_await asio::async_read_until(socket, asio::dynamic_buffer(input, 64 * 1024), "\r\n\r\n",
                                                            asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      input.erase(0, n);
      co_await asio::async_write(socket, asio::buffer(kAnswer), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
    }
  }

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
};

// A request as a browser sends it: a handful of fields.
std::string request_head(const std::string& target) {
  return "GET " + target +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: bench/1.0\r\nAccept: */*\r\nAccept-Language: en\r\n"
         "Accept-Encoding: identity\r\nCache-Control: no-cache\r\n\r\n";
}

void BM_RequestThroughHttpPort(benchmark::State& state) {
  bench::Servers servers;
  AnsweringOrigin origin;
  const std::string head = request_head("http://127.0.0.1:" + std::to_string(origin.port()) + "/");
  for (auto _ : state) {
    test::BlockingClient client(servers.http_port);
    client.send(head);
    if (test::read_response(client).find("\r\n\r\nok") == std::string::npos) state.SkipWithError("no answer");
  }
}

void BM_RequestThroughSocksPort(benchmark::State& state) {
  bench::Servers servers;
  AnsweringOrigin origin;
  const std::string head = request_head("/");
  const std::uint16_t port = origin.port();
  const Bytes connect{5, 1, 0, 1, 127, 0, 0, 1, static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port)};
  for (auto _ : state) {
    test::BlockingClient client(servers.socks_port);
    client.send(Bytes{5, 1, 0});
    (void)client.receive(2);
    client.send(connect);
    (void)client.receive(10);
    client.send(head);
    if (test::read_response(client).find("\r\n\r\nok") == std::string::npos) state.SkipWithError("no answer");
  }
}

}  // namespace

BENCHMARK(BM_RequestThroughHttpPort)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RequestThroughSocksPort)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
