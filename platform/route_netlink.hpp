// The kernel's routing configuration over rtnetlink, done by this process itself: an
// adapter's state, MTU, addresses and routes. No helper program runs, so whatever rights
// this process holds (CAP_NET_ADMIN through file capabilities, for one) are the rights
// the change is made with. Each call waits for the kernel's answer; a failure says what
// was asked and the kernel's reason.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include <boost/asio/ip/address_v4.hpp>

namespace kelvra::platform {

class RouteNetlink {
 public:
  static std::expected<RouteNetlink, std::string> open();

  RouteNetlink(RouteNetlink&& other) noexcept;
  RouteNetlink& operator=(RouteNetlink&&) = delete;
  ~RouteNetlink();

  // The link's MTU, and its state up (or down).
  std::expected<void, std::string> set_link(std::uint32_t index, std::uint32_t mtu, bool up);
  std::expected<void, std::string> add_address(std::uint32_t index, boost::asio::ip::address_v4 address,
                                               std::uint8_t prefix_length);
  // A route to `destination`/`prefix_length` through the link, in the main table.
  std::expected<void, std::string> add_route(std::uint32_t index, boost::asio::ip::address_v4 destination,
                                             std::uint8_t prefix_length);
  std::expected<void, std::string> delete_route(std::uint32_t index, boost::asio::ip::address_v4 destination,
                                                std::uint8_t prefix_length);

 private:
  explicit RouteNetlink(int fd) : fd_(fd) {}
  std::expected<void, std::string> request(const void* message, std::size_t length, const std::string& what);
  std::expected<void, std::string> route(std::uint16_t type, std::uint16_t flags, std::uint32_t index,
                                         boost::asio::ip::address_v4 destination, std::uint8_t prefix_length);

  int fd_ = -1;
  std::uint32_t sequence_ = 0;
};

}  // namespace kelvra::platform
