/*
 * Sends DNS queries over plain TCP, with a new connection from the socket provider for each
 * exchange. The transport keeps its own copy of the setup, so the caller's may go away after
 * creation.
 */
#include "core/dns/framed_exchange.hpp"

namespace kelvra::dns {

namespace {

using boost::asio::ip::tcp;

class TcpTransport final : public Transport {
 public:
  TcpTransport(tcp::endpoint server, TransportSetup setup) : server_(server), setup_(std::move(setup)) {}

  boost::asio::awaitable<Result<Message>> exchange(const Message& query) override {
    // connect_timeout is handed to the connect step only, not to the exchange that follows.
    auto socket = co_await setup_.sockets->connect_tcp(server_, setup_.connect_timeout);
    if (!socket) co_return fail(std::move(socket.error()).wrap(DnsErrorKind::Transport, "dns transport error: "));
    co_return co_await framed_exchange(*socket, query);
  }

 private:
  tcp::endpoint server_;
  TransportSetup setup_;
};

}  // namespace

std::unique_ptr<Transport> make_tcp_transport(tcp::endpoint server, const TransportSetup& setup) {
  return std::make_unique<TcpTransport>(server, setup);
}

}  // namespace kelvra::dns
