#include "core/inbound/dns/outbound_path.hpp"

#include "core/outbound/datagram.hpp"

namespace kelvra {

namespace asio = boost::asio;

namespace {

class CountedOutboundPath final : public ProxyDatagram {
 public:
  CountedOutboundPath(OutboundDatagram datagram, std::shared_ptr<FlowCounter> counter)
      : datagram_(std::move(datagram)), counter_(std::move(counter)) {}

  asio::awaitable<Status> send_to(const Address& target, std::span<const std::uint8_t> payload) override {
    co_return co_await send_outbound_datagram(datagram_, payload, target, counter_->uploaded);
  }

  asio::awaitable<Result<std::pair<std::size_t, Address>>> receive_from(std::span<std::uint8_t> buffer) override {
    auto received = co_await datagram_.receive_from(buffer);
    if (!received) co_return fail(std::move(received.error()));
    counter_->add_downloaded(received->length);
    co_return std::pair<std::size_t, Address>{received->length, std::move(received->source)};
  }

 private:
  OutboundDatagram datagram_;
  std::shared_ptr<FlowCounter> counter_;
};

// The server's socket address; a name is looked up (secure, then bare resolver).
asio::awaitable<Result<asio::ip::address>> server_ip(const DnsContext& dns, const Address& server) {
  if (const auto* sa = std::get_if<SocketAddress>(&server)) co_return sa->ip;
  const auto& host = std::get<DomainName>(server).host;
  auto ips = co_await secure_resolve(dns, host);
  if (!ips) ips = co_await bare_resolve(dns, host);
  if (!ips) co_return fail(std::move(ips.error()));
  for (const auto& ip : *ips)
    if (ip.is_v4()) co_return ip;
  for (const auto& ip : *ips)
    if (ip.is_v6()) co_return ip;
  co_return fail(io_other("dns lookup domain:" + host + ",not found match ip"));
}

asio::awaitable<Result<OutboundDatagram>> associate(const DnsContext& dns, const OutboundSettings& settings) {
  if (std::holds_alternative<AnyTlsConfig>(settings)) co_return fail(io_other("anytls udp not support"));
  const Address& server = server_address(settings);
  auto ip = co_await server_ip(dns, server);
  if (!ip) co_return fail(std::move(ip.error()));
  const std::uint16_t port = port_of(server);
  if (std::holds_alternative<Socks5Config>(settings)) {
    auto socks = co_await open_socks5_datagram({*ip, port});
    if (!socks) co_return fail(std::move(socks.error()));
    co_return OutboundDatagram(std::move(*socks));
  }
  const auto& ss = std::get<SsServerConfig>(settings);
  auto session = co_await open_ss_udp_session({*ip, port}, ss.method, ss.key, ss.identity_keys);
  if (!session) co_return fail(std::move(session.error()));
  co_return OutboundDatagram(std::move(*session));
}

}  // namespace

ProxyDatagramOpener outbound_path_opener(FocusSnapshot focus, DnsContext dns, std::shared_ptr<FlowCounter> counter) {
  return [focus = std::move(focus), dns = std::move(dns),
          counter = std::move(counter)]() -> asio::awaitable<Result<std::unique_ptr<ProxyDatagram>>> {
    auto settings = focus ? focus() : std::nullopt;
    if (!settings) co_return fail(io_other("not foucus outbound"));
    auto datagram = co_await associate(dns, *settings);
    if (!datagram) co_return fail(std::move(datagram.error()));
    co_return std::make_unique<CountedOutboundPath>(std::move(*datagram), counter);
  };
}

}  // namespace kelvra
