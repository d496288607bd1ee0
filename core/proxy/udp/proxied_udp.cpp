/*
 * Opens a UDP path through an outbound and counts its traffic. open_proxied_udp picks the protocol
 * from the settings variant, resolves the server with resolve_server and wraps the opened datagram
 * in a MonSocket that shares the context's flow counter. From then on the association sends and
 * receives through that MonSocket, and drops it when either fails.
 */
#include "core/proxy/udp/proxied_udp.hpp"

#include <algorithm>

namespace kelvra::proxy {

namespace asio = boost::asio;

namespace {

// The server's address: a socket address as it is, a name through the secure resolver and
// then the bare one; the first IPv4 address, else the first IPv6 address.
asio::awaitable<Result<SocketAddress>> resolve_server(const routing::AppContext& context, const Address& server,
                                                      std::string_view none_text_prefix,
                                                      std::string_view none_text_suffix) {
  if (const auto* socket = std::get_if<SocketAddress>(&server)) co_return *socket;
  const auto& name = std::get<DomainName>(server);
  auto addresses = co_await net::secure_resolve(*context.dns, name.host);
  // The bare resolver is asked only when the secure one fails, and its error then replaces the
  // first. A successful but empty answer does not come here; it ends in the "none found" error
  // below.
  if (!addresses) addresses = co_await net::bare_resolve(*context.dns, name.host);
  if (!addresses) co_return fail(std::move(addresses.error()));
  auto chosen =
      std::find_if(addresses->begin(), addresses->end(), [](const asio::ip::address& a) { return a.is_v4(); });
  // An answer of v6, v4, v4 gives the first v4, and one of v6 alone gives that v6. For an empty
  // list begin() equals end(), so the next check must come before the dereference.
  if (chosen == addresses->end()) chosen = addresses->begin();
  if (chosen == addresses->end())
    co_return fail(io_other(std::string(none_text_prefix) + name.host + std::string(none_text_suffix)));
  co_return SocketAddress{*chosen, name.port};
}

}  // namespace

asio::awaitable<Status> MonSocket::send(const Address& target, std::span<const std::uint8_t> payload) {
  // What the datagram counts: the whole encrypted packet for shadowsocks, the payload for
  // SOCKS5; every proxied UDP path and the DNS upstream count through here.
  co_return co_await outbound::send_outbound_datagram(datagram_, payload, target, counter_->uploaded);
}

// Only a successful receive is counted, by the payload length. The bytes are in buf, so the caller
// must keep it alive until this completes.
asio::awaitable<Result<shadowsocks::ReceivedDatagram>> MonSocket::receive(std::span<std::uint8_t> buf) {
  auto received = co_await datagram_.receive_from(buf);
  if (received) counter_->add_downloaded(received->length);
  co_return received;
}

asio::awaitable<Result<std::shared_ptr<MonSocket>>> open_proxied_udp(const routing::AppContext& context,
                                                                     const outbound::OutboundSettings& settings) {
  if (std::holds_alternative<outbound::AnyTlsConfig>(settings)) co_return fail(io_other("anytls udp not support"));
  if (const auto* socks = std::get_if<outbound::Socks5Config>(&settings)) {
    auto server = co_await resolve_server(context, socks->server, "[DNS]look up ", " failed,no found ip");
    if (!server) co_return fail(std::move(server.error()));
    // The server is reached over TCP here, as a SOCKS5 UDP association is requested on a TCP
    // connection; the shadowsocks branch below uses the UDP endpoint directly.
    auto datagram = co_await outbound::open_socks5_datagram(server->tcp(), context.options.connect);
    if (!datagram) co_return fail(std::move(datagram.error()));
    co_return std::make_shared<MonSocket>(outbound::OutboundDatagram(std::move(*datagram)), context.flow);
  }
  // std::get throws std::bad_variant_access for any other alternative, so each further kind of
  // settings needs its own branch above this line.
  const auto& ss = std::get<outbound::SsServerConfig>(settings);
  auto server = co_await resolve_server(context, ss.server, "dns lookup domain:", ",not found match ip");
  if (!server) co_return fail(std::move(server.error()));
  auto session = co_await outbound::open_ss_udp_session(server->udp(), ss.method, ss.key, ss.identity_keys,
                                                        context.options.connect);
  if (!session) co_return fail(std::move(session.error()));
  co_return std::make_shared<MonSocket>(outbound::OutboundDatagram(std::move(*session)), context.flow);
}

}  // namespace kelvra::proxy
