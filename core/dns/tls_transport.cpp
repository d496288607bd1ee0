/*
 * Answers a DNS query over TLS: each exchange opens its own connection with the stored server,
 * name and setup, runs the framed exchange on it and lets it go afterwards, so nothing carries
 * over between queries.
 */
#include "core/dns/framed_exchange.hpp"
#include "core/dns/tls_connect.hpp"

namespace kelvra::dns {

namespace {

using boost::asio::ip::tcp;

class TlsTransport final : public Transport {
 public:
  TlsTransport(tcp::endpoint server, std::string tls_name, TransportSetup setup)
      : server_(server), tls_name_(std::move(tls_name)), setup_(std::move(setup)) {}

  boost::asio::awaitable<Result<Message>> exchange(const Message& query) override {
    auto stream = co_await tls_connect(setup_, server_, tls_name_, std::span<const std::string>{});
    if (!stream) co_return fail(std::move(stream.error()));
    // The stream lives in this coroutine's frame, so the exchange must be awaited here; handing
    // the awaitable back unstarted would leave it with a dead stream.
    co_return co_await framed_exchange(**stream, query);
  }

 private:
  tcp::endpoint server_;
  std::string tls_name_;
  TransportSetup setup_;
};

}  // namespace

std::unique_ptr<Transport> make_tls_transport(tcp::endpoint server, std::string tls_name, const TransportSetup& setup) {
  return std::make_unique<TlsTransport>(server, std::move(tls_name), setup);
}

}  // namespace kelvra::dns
