/*
 * Turns the target into a single endpoint and tries it once; when a name has several addresses,
 * the others are not tried if that connect fails.
 */
#include "core/proxy/connect_direct.hpp"

#include <algorithm>

#include "core/net/tcp_connect.hpp"

namespace kelvra::proxy {

boost::asio::awaitable<Result<boost::asio::ip::tcp::socket>> connect_direct(const net::DnsContext& dns,
                                                                            const Address& target,
                                                                            const net::ConnectOpts& options) {
  if (const auto* socket_address = std::get_if<SocketAddress>(&target))
    co_return co_await net::connect_tcp_with_options(socket_address->tcp(), options);

  const auto& name = std::get<DomainName>(target);
  auto answer = co_await net::bare_resolve(dns, name.host);
  if (!answer) co_return fail(std::move(answer.error()));
  const auto& ips = *answer;
  auto chosen = std::ranges::find_if(ips, [](const auto& ip) { return ip.is_v4(); });
  // With no IPv4 address the choice falls back to the front of the list. For an empty list begin()
  // equals end(), so the next test catches it before the iterator is dereferenced.
  if (chosen == ips.end()) chosen = ips.begin();
  if (chosen == ips.end()) co_return fail(io_other("[DNS]look up " + name.host + " failed,no found ip"));
  const boost::asio::ip::tcp::endpoint endpoint(*chosen, name.port);
  co_return co_await net::connect_tcp_with_options(endpoint, options);
}

}  // namespace kelvra::proxy
