// A UDP path through the focus outbound, as the DNS upstream uses it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "core/common/address.hpp"
#include "core/common/error.hpp"

namespace kelvra::dns {

class ProxyDatagram {
 public:
  virtual ~ProxyDatagram() = default;
  // Sends one datagram to `target` through the outbound (counted as uploaded).
  virtual boost::asio::awaitable<Status> send_to(const Address& target, std::span<const std::uint8_t> payload) = 0;
  // Receives one datagram: the payload length in `buffer` and the source address the
  // outbound reports (counted as downloaded).
  virtual boost::asio::awaitable<Result<std::pair<std::size_t, Address>>> receive_from(
      std::span<std::uint8_t> buffer) = 0;
};

// Opens a new path through the outbound that is focused at the time of the call.
using ProxyDatagramOpener = std::function<boost::asio::awaitable<Result<std::unique_ptr<ProxyDatagram>>>()>;

}  // namespace kelvra::dns
