// Questions to the proxy DNS server, through the focus outbound.
//
// One path is opened at the first question and reused; questions go one at a
// time, in arrival order. Each goes out with a fresh id from the cryptographic
// generator and the first reply from the DNS server's address that carries that
// id and the same question is taken, within the time limit. A path that failed
// to send or receive, or that timed out twice in a row, is dropped and a new one
// is opened at the next question.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include "core/common/address.hpp"
#include "core/dns/message.hpp"
#include "core/inbound/dns/proxy_datagram.hpp"

namespace kelvra::dns {

class Upstream {
 public:
  static constexpr std::chrono::seconds kExchangeTimeout{5};
  static constexpr int kTimeoutsBeforeReopen = 2;

  Upstream(const boost::asio::any_io_executor& executor, SocketAddress server, ProxyDatagramOpener open,
           std::chrono::steady_clock::duration timeout = kExchangeTimeout);

  // The server's reply to `request`, with the request's id.
  boost::asio::awaitable<Result<Message>> query(Message request);

  [[nodiscard]] const SocketAddress& server() const noexcept { return server_; }

 private:
  boost::asio::awaitable<Result<Message>> exchange(ProxyDatagram& path, const Message& query);

  SocketAddress server_;
  ProxyDatagramOpener open_;
  std::chrono::steady_clock::duration timeout_;
  // A one-slot channel used as a first-come first-served lock over the fields below.
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> lock_;
  std::unique_ptr<ProxyDatagram> path_;
  int timeouts_in_a_row_ = 0;
};

// The proxy DNS server address from the `proxy_dns` setting: an IP address gets
// port 53, a socket address keeps its port; anything else (a name, a preset such as
// "alidns", a URL) gives nothing.
std::optional<SocketAddress> parse_proxy_dns_address(std::string_view text);

}  // namespace kelvra::dns
