/*
 * Gives the DNS upstream a UDP path built on demand: the opener reads the focus outbound's
 * settings at each call, opens a proxied socket from them and wraps it in an adapter that forwards
 * sends and receives.
 */
#include "core/inbound/dns/outbound_path.hpp"

#include "core/proxy/udp/proxied_udp.hpp"

namespace kelvra::dns {

namespace asio = boost::asio;

namespace {

class CountedOutboundPath final : public ProxyDatagram {
 public:
  explicit CountedOutboundPath(std::shared_ptr<proxy::MonSocket> socket) : socket_(std::move(socket)) {}

  asio::awaitable<Status> send_to(const Address& target, std::span<const std::uint8_t> payload) override {
    co_return co_await socket_->send(target, payload);
  }

  asio::awaitable<Result<std::pair<std::size_t, Address>>> receive_from(std::span<std::uint8_t> buffer) override {
    auto received = co_await socket_->receive(buffer);
    if (!received) co_return fail(std::move(received.error()));
    co_return std::pair<std::size_t, Address>{received->length, std::move(received->source)};
  }

 private:
  std::shared_ptr<proxy::MonSocket> socket_;
};

}  // namespace

ProxyDatagramOpener outbound_path_opener(FocusSnapshot focus, std::shared_ptr<const routing::AppContext> context) {
  // The captures live in the function object, not in the coroutine's frame, so the opener must
  // outlive each awaitable it returns.
  return [focus = std::move(focus),
          context = std::move(context)]() -> asio::awaitable<Result<std::unique_ptr<ProxyDatagram>>> {
    // An empty `focus` is tested first because calling it would throw; it then ends as missing
    // settings do.
    auto settings = focus ? focus() : std::nullopt;
    if (!settings) co_return fail(io_other("not foucus outbound"));
    auto opened = co_await proxy::open_proxied_udp(*context, *settings);
    if (!opened) co_return fail(std::move(opened.error()));
    co_return std::make_unique<CountedOutboundPath>(std::move(*opened));
  };
}

}  // namespace kelvra::dns
