// Opens the DNS upstream's path through the focus outbound: a SOCKS5 UDP
// association or a shadowsocks UDP session, opened and counted as the proxied path of a
// UDP association is (`open_proxied_udp`, `MonSocket`).
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core/inbound/dns/proxy_datagram.hpp"
#include "core/outbound/outbound_settings.hpp"
#include "core/routing/context.hpp"

namespace kelvra::dns {

// A copy of the focus outbound's settings as it stands now, or nothing.
using FocusSnapshot = std::function<std::optional<outbound::OutboundSettings>()>;

// Each call reads the focus outbound and opens a new path with the engine's outbound
// socket options (so in TUN mode its sockets leave through the physical interface, not
// the adapter). Failures: "not foucus outbound", "anytls udp not support", "dns lookup
// domain:<name>,not found match ip", or the association's own error. A server given by
// name is looked up with the secure resolver, then the bare one; its first IPv4 address is
// used, else its first IPv6 address. Bytes count in the context's `FlowCounter` as on
// every proxied UDP path.
ProxyDatagramOpener outbound_path_opener(FocusSnapshot focus, std::shared_ptr<const routing::AppContext> context);

}  // namespace kelvra::dns
