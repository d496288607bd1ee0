/*
 * Checks for the engine's own listeners twice around one connect: on the target as written, before
 * any traffic, and on the real peer address afterwards. The second check is needed because an
 * ordinary name shows its address only once connected.
 */
#include "core/proxy/loop_guard.hpp"

#include <boost/beast/core/string.hpp>

#include "core/net/ipv4_spelling.hpp"
#include "core/net/own_listeners.hpp"
#include "core/net/tcp_stream.hpp"

namespace kelvra::proxy {

namespace {

Error own_listener_error() { return io_other("target is a local proxy listener"); }

bool names_this_host(std::string_view host) {
  // A fully qualified "localhost." counts as "localhost".
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  constexpr std::string_view kLocal = "localhost";
  if (boost::beast::iequals(host, kLocal)) return true;
  // The dot must stand right before the suffix: "app.localhost" has it at index 3 and matches,
  // while "mylocalhost" has a 'y' there and does not.
  return host.size() > kLocal.size() && host[host.size() - kLocal.size() - 1] == '.' &&
         boost::beast::iequals(host.substr(host.size() - kLocal.size()), kLocal);
}

bool targets_own_listener(const Address& target) {
  if (const auto* name = std::get_if<DomainName>(&target)) {
    // A line server resolves a numeric name ("127.1", "0x7f000001") to its address
    // without asking anyone; so must the comparison.
    if (auto address = net::read_ipv4_spelling(name->host))
      return net::is_own_listener(boost::asio::ip::tcp::endpoint(*address, name->port));
    return names_this_host(name->host) && net::is_own_listener_port(name->port);
  }
  return net::is_own_listener(std::get<SocketAddress>(target).tcp());
}

bool landed_on_own_listener(AutoProxyStream& stream) {
  // The peer of a proxied stream is the line's server, not the target, so it says nothing about a
  // loop.
  if (stream.proxied) return false;
  auto* direct = dynamic_cast<net::TcpStream*>(stream.stream.get());
  if (!direct) return false;
  boost::system::error_code ec;
  const auto peer = direct->socket().remote_endpoint(ec);
  // If the peer address cannot be read, for example because the connection is already gone, the
  // stream is passed on as not a listener.
  return !ec && net::is_own_listener(peer);
}

}  // namespace

boost::asio::awaitable<Result<AutoProxyStream>> connect_unless_own_listener(TargetConnector& connector,
                                                                            const Address& target) {
  if (targets_own_listener(target)) co_return fail(own_listener_error());
  auto stream = co_await connector.connect(target);
  if (stream && landed_on_own_listener(*stream)) co_return fail(own_listener_error());
  co_return stream;
}

}  // namespace kelvra::proxy
