// The bridge operations as the interface's callers use them: each sends exactly the
// argument the host expects and maps the answer (a null boolean answer is false; any
// failure of "did" or "extra" is null; a null "echeck" is "0").
#pragma once

#include "ui/foundation/bridge/host_bridge.hpp"

#include <QStringList>

#include <optional>

namespace kelvra::ui {

using BridgeBoolHandler = std::function<void(std::expected<bool, BridgeFailure>)>;
using BridgeDoneHandler = std::function<void(std::expected<void, BridgeFailure>)>;
using BridgeTextHandler = std::function<void(std::optional<QString>)>;

// "setup" with {"env": encrypted environment text, "config": Config JSON text}.
void bridgeSetup(HostBridge& bridge, const QString& env, const QString& config, BridgeBoolHandler done);
// "start_tun" / "start_system" with {"outbound": Outbound JSON text}.
void bridgeStartTun(HostBridge& bridge, const QString& outbound, BridgeBoolHandler done);
void bridgeStartSystem(HostBridge& bridge, const QString& outbound, BridgeBoolHandler done);
// "stop", no argument; the answer carries nothing.
void bridgeStop(HostBridge& bridge, BridgeDoneHandler done);
// "ping" with the list of Outbound JSON texts itself.
void bridgePing(HostBridge& bridge, const QStringList& outbounds, BridgeDoneHandler done);
// "set_proxy_policy" with the mode number as a bare integer.
void bridgeSetProxyPolicy(HostBridge& bridge, int mode, BridgeBoolHandler done);
// "did" and "extra": text or null (every failure gives null).
void bridgeDeviceId(HostBridge& bridge, BridgeTextHandler done);
void bridgeExtra(HostBridge& bridge, BridgeTextHandler done);
// "echeck": text; null gives "0". A failure of the call is reported as such.
void bridgeEcheck(HostBridge& bridge, std::function<void(std::expected<QString, BridgeFailure>)> done);

}  // namespace kelvra::ui
