// The "tun" inbound of a run: the virtual adapter named `kelvra` on 10.10.0.10/24 with
// the system's traffic routed into it and its DNS pointed at 10.10.0.2, the inner TCP
// listener, and the packet loop that serves them. Dropping the server undoes the
// routes and the DNS setting and removes the adapter.
#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "core/common/error.hpp"
#include "core/inbound/inbound.hpp"
#include "core/inbound/inbound_server.hpp"
#include "core/inbound/tun/nat_table.hpp"

namespace kelvra::routing {
struct AppContext;
}

namespace kelvra::proxy {
class FocusSlot;
}

namespace kelvra::tun {

inline constexpr const char* kAdapterName = "kelvra";
inline constexpr const char* kAdapterNetwork = "10.10.0.10/24";
inline constexpr const char* kAdapterGateway = "10.10.0.1";
inline constexpr const char* kAdapterDns = "10.10.0.2:53";
inline constexpr const char* kLocalDnsServer = "127.0.0.1:1053";

class TunInbound : public inbound::InboundServer {
 public:
  // The translation table of the run's TCP flows (for inspection).
  virtual std::shared_ptr<const NatTable> translation_table() const = 0;
};

// Builds the inbound from a "tun" entry whose settings text names the TUN device node.
// Failures are InboundError values: TunErr "wintun dll path not config" without
// settings, TunErr "create tun failed :<reason>" when the adapter cannot be made, Io
// for the fake-source pool and the inner listener.
boost::asio::awaitable<Result<std::unique_ptr<inbound::InboundServer>>> build_tun_inbound(
    const inbound::Inbound& inbound, const std::shared_ptr<routing::AppContext>& context,
    const std::shared_ptr<proxy::FocusSlot>& focus);

}  // namespace kelvra::tun
