/*
 * Connects account requests over the engine's own path: the returned connector asks its source for
 * the current path, takes the host as an IP address or else a domain name, and passes it to
 * connect_by_name with that path's resolver and options.
 */
#include "core/account/engine_connector.hpp"

#include "core/common/address.hpp"
#include "core/net/tcp_connect.hpp"

namespace kelvra::account {

namespace {

boost::asio::awaitable<Result<boost::asio::ip::tcp::socket>> connect_direct(std::optional<DirectPath> path,
                                                                            std::string host, std::uint16_t port) {
  if (!path || !path->dns) co_return fail(io_other("no engine context for the direct path"));
  boost::system::error_code not_an_address;
  const auto ip = boost::asio::ip::make_address(host, not_an_address);
  const Address target = not_an_address ? Address(DomainName{std::move(host), port}) : Address(SocketAddress{ip, port});
  auto connecting = net::connect_by_name(*path->dns, target, path->options);
  co_return co_await std::move(connecting);
}

}  // namespace

TcpConnector engine_direct_connector(DirectPathSource source) {
  return [source = std::move(source)](std::string host, std::uint16_t port) {
    // The path is taken by value, so its shared resolver stays alive until the connection attempt
    // ends.
    return connect_direct(source ? source() : std::nullopt, std::move(host), port);
  };
}

}  // namespace kelvra::account
