// The connection log. With the diagnostic log at info or debug (KELVRA_LOG=info), each
// connection of the local servers writes one line when it is placed and one when it ends,
// so "why did this site go direct" is answered by one grep:
//
//   kelvra ... INFO connection: #7 socks 127.0.0.1:40312 -> example.com:443, Direct: a rule, mode 1, via direct
//   kelvra ... INFO connection: #7 ended: 517 B up, 20480 B down, 1.204 s, closed
//
// A connection that could not be placed writes its decision and the error instead of the
// first line. With the log off nothing is kept, built or written.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>

#include "core/common/address.hpp"
#include "core/common/error.hpp"
#include "core/proxy/auto_proxy_stream.hpp"
#include "core/routing/route_decision.hpp"

namespace kelvra::proxy {

// True while the connection log is written.
bool connection_log_on();

// Payload bytes a relay moved: from the client (up) and to it (down).
struct RelayTotals {
  std::uint64_t up = 0;
  std::uint64_t down = 0;
};

// Writes the line of a connection the rule connector could not place (refused, or its
// connect failed).
void log_not_placed(const Address& target, const routing::RouteDecision& route, const Error& error);

// One connection's two lines. Made by the inbound that accepted the connection.
class ConnectionLog {
 public:
  // Off unless the log is on; `inbound` is "socks", "http" or "tun".
  ConnectionLog(std::string_view inbound, const boost::asio::ip::tcp::endpoint& peer);
  ~ConnectionLog();
  ConnectionLog(ConnectionLog&&) noexcept;
  ConnectionLog& operator=(ConnectionLog&&) noexcept;

  // The first line, once the connection is placed (nothing without a placement).
  void placed(const Placement* placement);
  // The last line of a placed connection: the bytes the relay counted in totals(), the
  // time since the log was made, and how it ended.
  void ended(const Status& how);

  // Where the relay counts bytes while the log is on; nothing while it is off.
  RelayTotals* totals();

 private:
  struct Entry;
  std::unique_ptr<Entry> entry_;
};

}  // namespace kelvra::proxy
