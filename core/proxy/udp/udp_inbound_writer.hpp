// How answers of a UDP association reach the local client.
#pragma once

#include <cstdint>
#include <span>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

#include "core/common/address.hpp"

namespace kelvra::proxy {

class UdpInboundWriter {
 public:
  virtual ~UdpInboundWriter() = default;
  // Hands one answer from `source` to the client at `client`.
  virtual boost::asio::awaitable<Status> send_to(boost::asio::ip::udp::endpoint client, const Address& source,
                                                 std::span<const std::uint8_t> payload) = 0;
};

}  // namespace kelvra::proxy
