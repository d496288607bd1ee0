// A built inbound server: it owns its listeners, sockets or adapter from the build
// on, and serves them when run. Dropping it closes what it owns.
#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "core/common/error.hpp"

namespace kelvra::inbound {

class InboundServer {
 public:
  virtual ~InboundServer() = default;
  // Serves until an error ends it or it is cancelled. An error is an InboundError.
  virtual boost::asio::awaitable<Status> run() = 0;
};

// The servers of one run, at most one of each kind.
struct BuiltInbounds {
  std::unique_ptr<InboundServer> socks;
  std::unique_ptr<InboundServer> http;
  std::unique_ptr<InboundServer> tun;
  std::unique_ptr<InboundServer> dns;
};

}  // namespace kelvra::inbound
