// Opens the DNS upstream's path through the focus outbound: a SOCKS5 UDP
// association or a shadowsocks UDP session, counted in the engine's totals.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core/routing/dns_context.hpp"
#include "core/inbound/dns/proxy_datagram.hpp"
#include "core/outbound/outbound_settings.hpp"
#include "core/proxy/flow_counter.hpp"

namespace kelvra {

// A copy of the focus outbound's settings as it stands now, or nothing.
using FocusSnapshot = std::function<std::optional<OutboundSettings>()>;

// Each call reads the focus outbound and opens a new path. Failures: "not foucus
// outbound", "anytls udp not support", "dns lookup domain:<name>,not found match ip",
// or the association's own error. A server given by name is looked up with the
// secure resolver, then the bare one; its first IPv4 address is used, else its
// first IPv6 address.
ProxyDatagramOpener outbound_path_opener(FocusSnapshot focus, DnsContext dns, std::shared_ptr<FlowCounter> counter);

}  // namespace kelvra
