/*
 * Supplies DNS clients with TCP and UDP sockets that carry the engine's outbound options. Two
 * copies of the options are kept, one with the interface index and one without. UDP picks between
 * them by the server's address, while TCP hands the full set to the connect function.
 */
#include "core/app/pinned_dns_sockets.hpp"

#include "core/net/tcp_connect.hpp"
#include "core/net/udp_socket.hpp"
#include "core/runtime/timeout.hpp"

namespace kelvra {

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;

class PinnedDnsSockets final : public dns::DnsSocketProvider {
 public:
  explicit PinnedDnsSockets(ConnectOpts options) : options_(std::move(options)) {
    // Copied from the member, because the parameter has already been moved from.
    unpinned_ = options_;
    unpinned_.interface_index.reset();
  }

  asio::awaitable<Result<tcp::socket>> connect_tcp(tcp::endpoint server,
                                                   std::chrono::milliseconds timeout) override {
    // The connect itself leaves loopback targets unpinned.
    co_return co_await with_timeout(timeout, connect_tcp_with_options(server, options_));
  }

  Result<udp::socket> bind_udp(const asio::any_io_executor& executor, udp::endpoint local,
                               udp::endpoint server) override {
    // The choice follows the server, not the local endpoint, since a socket pinned to an interface
    // cannot reach a loopback server.
    return bind_udp_with_options(executor, local, server.address().is_loopback() ? unpinned_ : options_);
  }

 private:
  ConnectOpts options_;
  ConnectOpts unpinned_;
};

}  // namespace

std::shared_ptr<dns::DnsSocketProvider> pinned_dns_sockets(ConnectOpts options) {
  return std::make_shared<PinnedDnsSockets>(std::move(options));
}

}  // namespace kelvra
