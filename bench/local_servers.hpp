// The local SOCKS and HTTP ports on loopback for the benches, connecting straight to
// loopback targets, and the process figures the benches report.
#pragma once

#include <fcntl.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/inbound/http/http_server.hpp"
#include "core/inbound/socks/socks_server.hpp"
#include "core/net/tcp_stream.hpp"
#include "core/runtime/runtime.hpp"
#include "core/runtime/task.hpp"
#include "platform/descriptor_limit.hpp"

namespace kelvra::bench {

// Straight to loopback targets.
class LoopbackConnector final : public proxy::TargetConnector {
 public:
  // Accepts only a target that already holds a socket address; a name gets an error and no lookup.
  // A failed connection also comes back as an error result, since redirect_error stores it in ec
  // instead of throwing.
  boost::asio::awaitable<Result<proxy::AutoProxyStream>> connect(const Address& target) override {
    namespace asio = boost::asio;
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

// Probes each number from 0 to 65535, as fcntl gives -1 for one that isn't open. The count itself
// opens nothing that would add to the result.
inline int open_descriptors() {
  int n = 0;
  for (int fd = 0; fd < 1 << 16; ++fd) n += fcntl(fd, F_GETFD) != -1;
  return n;
}

inline double resident_mb() {
  std::ifstream status("/proc/self/status");
  // The line gives kilobytes: for "VmRSS: 20480 kB" stod skips the blanks, stops at the unit and
  // yields 20480, so the result is 20.0. Without such a line the result is 0.
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// A SOCKS port (TCP only) and an HTTP port sharing one HTTP service, as the engine runs them.
struct Servers {
  Servers() {
    namespace asio = boost::asio;
    using namespace std::chrono_literals;
    (void)platform::raise_descriptor_limit();
    auto connector = std::make_shared<LoopbackConnector>();
    http = http::new_http_service(connector);
    auto shared = std::make_shared<socks::SocksShared>();
    shared->config.mode = socks::InboundMode::Tcp;
    shared->connector = connector;
    shared->http = http;
    asio::ip::tcp::acceptor socks(runtime.context(), {asio::ip::address_v4::loopback(), 0});
    asio::ip::tcp::acceptor http_listener(runtime.context(), {asio::ip::address_v4::loopback(), 0});
    // Both ports are chosen by the kernel and must be read before the acceptors are moved into
    // their listeners. The acceptors already listen, so an early client waits in the backlog.
    socks_port = socks.local_endpoint().port();
    http_port = http_listener.local_endpoint().port();
    const net::AcceptOpts options{.send_buffer_size = {}, .recv_buffer_size = {}, .keepalive = 15s, .nodelay = false};
    socks_task = runtime::spawn(runtime.executor(),
                                socks::socks_accept_loop(net::TcpListener{std::move(socks), options}, shared));
    http_task = runtime::spawn(runtime.executor(),
                               http::http_accept_loop(net::TcpListener{std::move(http_listener), options}, http));
    std::this_thread::sleep_for(300ms);  // the loops have made their workers' own descriptors
  }
  // Declared first and so destroyed last, after the task handles and the HTTP service that were
  // set up on it; keep this order.
  runtime::Runtime runtime;
  std::shared_ptr<http::HttpService> http;
  std::uint16_t socks_port = 0, http_port = 0;
  runtime::TaskHandle socks_task, http_task;
};

}  // namespace kelvra::bench
