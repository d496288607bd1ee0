// How the local servers reach a client's destination.
#pragma once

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
};

}  // namespace kelvra::proxy
