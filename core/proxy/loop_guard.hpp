// Connect by rule for the local proxy servers, refusing the engine's own listeners.
//
// A request whose target is the SOCKS or HTTP port itself would come back as a new
// request for the same target, without end. Such a target is refused before any
// connection is made (an address of a listener, a name that the resolver reads as such
// an address in any numeric spelling, or a "localhost" name with a listener's port), and
// a direct connection that lands on a listener after all (a name that resolved to one) is
// closed at once.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "core/common/address.hpp"
#include "core/proxy/target_connector.hpp"

namespace kelvra::proxy {

// `connector.connect(target)`, or an I/O error of kind other, "target is a local proxy
// listener", when the target is one of the engine's own listeners.
boost::asio::awaitable<Result<AutoProxyStream>> connect_unless_own_listener(TargetConnector& connector,
                                                                            const Address& target);

}  // namespace kelvra::proxy
