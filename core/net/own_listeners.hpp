// The addresses on which this process's proxy listeners accept connections.
//
// A proxy listener that connected to one of these on a client's behalf would serve its own
// request again, and again: one request would multiply until descriptors run out. The
// listeners register their address while they serve; the connect paths ask before they
// connect and look at where a direct connection really went.
#pragma once

#include <boost/asio/ip/tcp.hpp>

namespace kelvra::net {

// True when a connection to `endpoint` would reach one of the registered listeners: the
// same address and port, or the port of a listener on a wildcard address together with a
// loopback address or an address of this host. IPv4-mapped IPv6 addresses count as their
// IPv4 address, and a wildcard target as the loopback address it reaches.
bool is_own_listener(const boost::asio::ip::tcp::endpoint& endpoint);

// True when some registered listener has `port`.
bool is_own_listener_port(unsigned short port);

// Registers `endpoint` for the lifetime of the entry. A default (unbound) endpoint
// registers nothing.
class OwnListenerEntry {
 public:
  explicit OwnListenerEntry(boost::asio::ip::tcp::endpoint endpoint);
  ~OwnListenerEntry();
  OwnListenerEntry(const OwnListenerEntry&) = delete;
  OwnListenerEntry& operator=(const OwnListenerEntry&) = delete;

 private:
  boost::asio::ip::tcp::endpoint endpoint_;
};

}  // namespace kelvra::net
