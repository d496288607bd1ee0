/*
 * Sends a query in one datagram and waits on the same socket until a datagram comes from the asked
 * server, decodes and answers the query. Other datagrams leave the loop waiting, while a socket
 * error ends it. A matching reply marked truncated is not returned; the same query then goes
 * through the TCP transport that was made at construction for the same address and port.
 */
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/dns/dns_error.hpp"
#include "core/dns/message_codec.hpp"
#include "core/dns/transport.hpp"

namespace kelvra::dns {

namespace {

namespace asio = boost::asio;
using asio::ip::udp;

Error transport_error(const boost::system::error_code& ec) {
  return io_error_from(ec).wrap(DnsErrorKind::Transport, "dns transport error: ");
}

class UdpTransport final : public Transport {
 public:
  // The fallback is built from the member setup_, not the moved-from parameter, so setup_ must
  // stay declared before tcp_fallback_.
  UdpTransport(udp::endpoint server, TransportSetup setup)
      : server_(server),
        setup_(std::move(setup)),
        tcp_fallback_(make_tcp_transport({server.address(), server.port()}, setup_)) {}

  asio::awaitable<Result<Message>> exchange(const Message& query) override {
    auto wire = encode_message(query);
    if (!wire) co_return fail(wire.error());
    // The local address family must follow the server's, or the socket could not send to it; port
    // 0 lets the kernel choose.
    udp::endpoint local(server_.address().is_v4() ? udp::endpoint(udp::v4(), 0) : udp::endpoint(udp::v6(), 0));
    const auto this_executor = co_await asio::this_coro::executor;
    auto socket = setup_.sockets->bind_udp(this_executor, local, server_);
    if (!socket) co_return fail(std::move(socket.error()).wrap(DnsErrorKind::Transport, "dns transport error: "));
    auto [sec, sent] =
        co_await socket->async_send_to(asio::buffer(*wire), server_, asio::as_tuple(asio::use_awaitable));
    if (sec) co_return fail(transport_error(sec));
    std::vector<std::uint8_t> buffer(65535);
    for (;;) {
      udp::endpoint sender;
      auto [rec, n] =
          co_await socket->async_receive_from(asio::buffer(buffer), sender, asio::as_tuple(asio::use_awaitable));
      if (rec) co_return fail(transport_error(rec));
      // Anything not from the queried server, or not answering this query, is
      // ignored: a spoofed or stray datagram must not end the wait.
      if (sender != server_) continue;
      // Only the n bytes just received are decoded; the rest of the buffer may still hold an
      // earlier datagram.
      auto reply = decode_message({buffer.data(), n});
      if (!reply || !is_reply_to(query, *reply)) continue;
      if (reply->header.truncated) co_return co_await tcp_fallback_->exchange(query);
      co_return std::move(*reply);
    }
  }

 private:
  udp::endpoint server_;
  TransportSetup setup_;
  std::unique_ptr<Transport> tcp_fallback_;
};

}  // namespace

std::unique_ptr<Transport> make_udp_transport(udp::endpoint server, const TransportSetup& setup) {
  return std::make_unique<UdpTransport>(server, setup);
}

}  // namespace kelvra::dns
