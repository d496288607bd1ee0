// Noticing that a client of the HTTP proxy has gone while its request waits upstream.
//
// A forwarded request waits for the origin's answer; a client that closes meanwhile must
// end the forwarding, or a silent origin holds both connections until it speaks. Like
// other proxies, a client's end of stream counts as leaving, also when it only closed
// its sending side: it has nothing more to ask, and an answer can no longer be told apart
// from one nobody reads.
#pragma once

#include <optional>
#include <utility>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace kelvra::http {

// True once the client has gone (end of stream or an error on its socket); false when
// cancelled first. While the client is there and silent it keeps waiting; once it has sent
// further bytes (a next request) it cannot see past them without reading, and then waits
// only for its cancellation.
boost::asio::awaitable<bool> until_client_leaves(boost::asio::ip::tcp::socket& client);

// `op`'s value, or nothing when the client left first (`op` is then cancelled).
template <class T>
boost::asio::awaitable<std::optional<T>> unless_client_leaves(boost::asio::ip::tcp::socket& client,
                                                              boost::asio::awaitable<T> op) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto watching = until_client_leaves(client);
  auto first = std::move(op) || std::move(watching);
  auto outcome = co_await std::move(first);
  if (outcome.index() == 1) co_return std::nullopt;
  co_return std::optional<T>(std::move(std::get<0>(outcome)));
}

}  // namespace kelvra::http
