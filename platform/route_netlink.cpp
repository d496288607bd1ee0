/*
 * Builds rtnetlink messages in fixed buffers and exchanges them with the kernel over one socket.
 * Each change takes the same path: start() sets the header, the body is filled in, add_attribute()
 * appends the values, and request() sends the message and blocks for the acknowledgement.
 * add_route() and delete_route() share route(), which tells them apart by message type. The object
 * owns the socket and a sequence counter that pairs answers with requests, so calls on one object
 * must not overlap.
 */
#include "platform/route_netlink.hpp"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace kelvra::platform {

namespace {

// How long the kernel may take to answer one request.
constexpr int kAnswerSeconds = 5;

// One request: the netlink header, the family's header and room for two attributes.
template <class Body>
struct Request {
  nlmsghdr header{};
  Body body{};
  // Two attributes with four data bytes each take 16 of these 64 bytes. add_attribute() does not
  // check the room, so its callers must stay within it.
  std::array<char, 64> attributes{};
};

// Appends one attribute at the aligned end of the message and grows nlmsg_len over it, so start()
// must have run first. For a route, the 16-byte header and the 12-byte rtmsg give 28; a 4-byte
// destination makes rta_len 8 and the length 36, and the 4-byte link index then brings it to 44.
template <class Body>
void add_attribute(Request<Body>& request, std::uint16_t type, const void* data, std::size_t size) {
  const std::size_t offset = NLMSG_ALIGN(request.header.nlmsg_len);
  auto* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request) + offset);
  attribute->rta_type = type;
  attribute->rta_len = static_cast<std::uint16_t>(RTA_LENGTH(size));
  std::memcpy(RTA_DATA(attribute), data, size);
  request.header.nlmsg_len = static_cast<std::uint32_t>(offset + RTA_ALIGN(attribute->rta_len));
}

// Sets the length to header plus body, with no attributes yet. NLM_F_ACK makes the kernel answer a
// success too; without it request() would wait for its timeout after a change that worked.
template <class Body>
void start(Request<Body>& request, std::uint16_t type, std::uint16_t flags) {
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(Body));
  request.header.nlmsg_type = type;
  request.header.nlmsg_flags = static_cast<std::uint16_t>(NLM_F_REQUEST | NLM_F_ACK | flags);
}

std::string with_reason(const std::string& what, int error) { return what + ": " + std::strerror(error); }

std::string destination_text(boost::asio::ip::address_v4 destination, std::uint8_t prefix_length) {
  return destination.to_string() + "/" + std::to_string(prefix_length);
}

}  // namespace

std::expected<RouteNetlink, std::string> RouteNetlink::open() {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return std::unexpected(with_reason("opening the routing socket", errno));
  // With this limit a recv in request() that gets no message in time fails with EAGAIN instead of
  // blocking on.
  timeval limit{kAnswerSeconds, 0};
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  // With nl_pid left 0 the kernel picks the socket's own port id.
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    // close() may overwrite errno, so the bind error is kept first.
    const int error = errno;
    ::close(fd);
    return std::unexpected(with_reason("opening the routing socket", error));
  }
  return RouteNetlink(fd);
}

// The source's descriptor becomes -1, so only the new object closes the socket.
RouteNetlink::RouteNetlink(RouteNetlink&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), sequence_(other.sequence_) {}

RouteNetlink::~RouteNetlink() {
  if (fd_ >= 0) ::close(fd_);
}

// Stamps the next sequence number into the caller's message despite the const, so the message must
// be a modifiable object.
std::expected<void, std::string> RouteNetlink::request(const void* message, std::size_t length,
                                                       const std::string& what) {
  auto* header = static_cast<nlmsghdr*>(const_cast<void*>(message));
  header->nlmsg_seq = ++sequence_;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd_, message, length, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
    return std::unexpected(with_reason(what, errno));
  // The answer to this request is an acknowledgement: an error message whose code is 0
  // (done) or a negative errno. Anything else (a late answer to an earlier request) is
  // passed over.
  alignas(nlmsghdr) std::array<char, 8192> answer{};
  for (;;) {
    const ssize_t n = ::recv(fd_, answer.data(), answer.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(with_reason(what + " (no answer from the kernel)", errno));
    }
    auto remaining = static_cast<unsigned int>(n);
    // One datagram may carry several messages; NLMSG_NEXT steps to the next one and lowers
    // remaining by what it passed.
    for (auto* reply = reinterpret_cast<nlmsghdr*>(answer.data()); NLMSG_OK(reply, remaining);
         reply = NLMSG_NEXT(reply, remaining)) {
      if (reply->nlmsg_seq != sequence_ || reply->nlmsg_type != NLMSG_ERROR) continue;
      if (reply->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return std::unexpected(what + ": a short answer");
      const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(reply));
      if (error->error == 0) return {};
      // The kernel's code is negative: -17 becomes 17, EEXIST, for strerror.
      return std::unexpected(with_reason(what, -error->error));
    }
  }
}

std::expected<void, std::string> RouteNetlink::set_link(std::uint32_t index, std::uint32_t mtu, bool up) {
  Request<ifinfomsg> message;
  start(message, RTM_NEWLINK, 0);
  message.body.ifi_family = AF_UNSPEC;
  message.body.ifi_index = static_cast<int>(index);
  message.body.ifi_flags = up ? IFF_UP : 0;
  // The change mask limits the request to the up flag; the link's other flags keep their state.
  message.body.ifi_change = IFF_UP;
  add_attribute(message, IFLA_MTU, &mtu, sizeof mtu);
  return request(
      &message, message.header.nlmsg_len,
      std::string(up ? "bringing the adapter up" : "taking the adapter down") + " (MTU " + std::to_string(mtu) + ")");
}

std::expected<void, std::string> RouteNetlink::add_address(std::uint32_t index, boost::asio::ip::address_v4 address,
                                                           std::uint8_t prefix_length) {
  Request<ifaddrmsg> message;
  // With NLM_F_EXCL an address the link already has is an error, not a silent success.
  start(message, RTM_NEWADDR, NLM_F_CREATE | NLM_F_EXCL);
  message.body.ifa_family = AF_INET;
  message.body.ifa_prefixlen = prefix_length;
  message.body.ifa_scope = RT_SCOPE_UNIVERSE;
  message.body.ifa_index = index;
  const auto bytes = address.to_bytes();
  // Local and peer address the same, as `ip addr add` gives a point-to-point link: the
  // kernel then adds the prefix's route through the link.
  add_attribute(message, IFA_LOCAL, bytes.data(), bytes.size());
  add_attribute(message, IFA_ADDRESS, bytes.data(), bytes.size());
  return request(&message, message.header.nlmsg_len,
                 "setting the adapter address " + destination_text(address, prefix_length));
}

std::expected<void, std::string> RouteNetlink::route(std::uint16_t type, std::uint16_t flags, std::uint32_t index,
                                                     boost::asio::ip::address_v4 destination,
                                                     std::uint8_t prefix_length) {
  Request<rtmsg> message;
  start(message, type, flags);
  message.body.rtm_family = AF_INET;
  message.body.rtm_dst_len = prefix_length;
  message.body.rtm_table = RT_TABLE_MAIN;
  if (type == RTM_NEWROUTE) {
    // A route through a link without a gateway, as `ip route add ... dev` makes it.
    message.body.rtm_protocol = RTPROT_BOOT;
    message.body.rtm_scope = RT_SCOPE_LINK;
    message.body.rtm_type = RTN_UNICAST;
  } else {
    // Protocol and type stay 0 here, which match any route likewise.
    message.body.rtm_scope = RT_SCOPE_NOWHERE;  // removal matches any scope
  }
  const auto bytes = destination.to_bytes();
  add_attribute(message, RTA_DST, bytes.data(), bytes.size());
  add_attribute(message, RTA_OIF, &index, sizeof index);
  const std::string what = type == RTM_NEWROUTE ? "adding the adapter route " : "removing the adapter route ";
  return request(&message, message.header.nlmsg_len, what + destination_text(destination, prefix_length));
}

std::expected<void, std::string> RouteNetlink::add_route(std::uint32_t index, boost::asio::ip::address_v4 destination,
                                                         std::uint8_t prefix_length) {
  // An equal route already in the table makes this fail with EEXIST; it is not replaced.
  return route(RTM_NEWROUTE, NLM_F_CREATE | NLM_F_EXCL, index, destination, prefix_length);
}

std::expected<void, std::string> RouteNetlink::delete_route(std::uint32_t index,
                                                            boost::asio::ip::address_v4 destination,
                                                            std::uint8_t prefix_length) {
  // A route that is not in the table comes back as an error, so callers that only tidy up may
  // ignore the result.
  return route(RTM_DELROUTE, 0, index, destination, prefix_length);
}

}  // namespace kelvra::platform
