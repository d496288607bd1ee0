// How the local servers reach a client's destination.
#pragma once

#include <cstdint>

#include <boost/asio/awaitable.hpp>

#include "core/common/address.hpp"
#include "core/proxy/auto_proxy_stream.hpp"

namespace kelvra::proxy {

// Connects a destination by rule: refused ("block"), direct, or through the focus outbound
// as it stands at this call. With no focus outbound it fails with
// InboundErrorKind::NoFocusOutbound and makes no connection.
class TargetConnector {
 public:
  virtual ~TargetConnector() = default;
  virtual boost::asio::awaitable<Result<AutoProxyStream>> connect(const Address& target) = 0;
  // What the route decision depends on besides the target and the fixed rules (the proxy
  // mode): while it stays the same, a target is decided the same way, so a connection
  // kept for later use may serve another request only under the value it was opened
  // under. Read it before `connect`. A connector whose decision never changes answers 0.
  virtual std::uint64_t route_state() const { return 0; }
};

}  // namespace kelvra::proxy
