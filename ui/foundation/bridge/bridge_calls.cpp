/*
 * Sends named calls over the HostBridge and turns each untyped QVariant answer into the type the
 * caller's handler takes. The handler is wrapped in an adapter that runs when the host answers, so
 * results come only through it. Channel failures reach the boolean and done handlers as a
 * BridgeFailure, while the text adapter folds them into an empty optional.
 */
#include "ui/foundation/bridge/bridge_calls.hpp"

#include <QVariantMap>

namespace kelvra::ui {
namespace {

// Only a real boolean can give true: an integer 1 or the text "true" answers false. The failure is
// passed on first because a failed std::expected has no value to read.
BridgeAnswerHandler as_bool(BridgeBoolHandler done) {
  return [done = std::move(done)](BridgeAnswer answer) {
    if (!answer) return done(std::unexpected(answer.error()));
    done(answer->typeId() == QMetaType::Bool && answer->toBool());
  };
}

BridgeAnswerHandler as_done(BridgeDoneHandler done) {
  return [done = std::move(done)](BridgeAnswer answer) {
    if (!answer) return done(std::unexpected(answer.error()));
    // The empty braces stand for success; whatever value the host sent is dropped.
    done({});
  };
}

// An empty text still counts as an answer and is not turned into nullopt, so callers that need
// content must check for it.
BridgeAnswerHandler as_optional_text(BridgeTextHandler done) {
  return [done = std::move(done)](BridgeAnswer answer) {
    if (!answer || answer->isNull() || answer->typeId() != QMetaType::QString) return done(std::nullopt);
    done(answer->toString());
  };
}

QVariantMap outbound_argument(const QString& outbound) { return {{QStringLiteral("outbound"), outbound}}; }

}  // namespace

void bridgeSetup(HostBridge& bridge, const QString& env, const QString& config, BridgeBoolHandler done) {
  const QVariantMap argument{{QStringLiteral("env"), env}, {QStringLiteral("config"), config}};
  bridge.call(QStringLiteral("setup"), argument, as_bool(std::move(done)));
}

void bridgeStartTun(HostBridge& bridge, const QString& outbound, BridgeBoolHandler done) {
  bridge.call(QStringLiteral("start_tun"), outbound_argument(outbound), as_bool(std::move(done)));
}

void bridgeStartSystem(HostBridge& bridge, const QString& outbound, BridgeBoolHandler done) {
  bridge.call(QStringLiteral("start_system"), outbound_argument(outbound), as_bool(std::move(done)));
}

void bridgeStop(HostBridge& bridge, BridgeDoneHandler done) {
  bridge.call(QStringLiteral("stop"), QVariant(), as_done(std::move(done)));
}

void bridgePing(HostBridge& bridge, const QStringList& outbounds, BridgeDoneHandler done) {
  bridge.call(QStringLiteral("ping"), outbounds, as_done(std::move(done)));
}

void bridgeSetProxyPolicy(HostBridge& bridge, int mode, BridgeBoolHandler done) {
  bridge.call(QStringLiteral("set_proxy_policy"), mode, as_bool(std::move(done)));
}

void bridgeDeviceId(HostBridge& bridge, BridgeTextHandler done) {
  bridge.call(QStringLiteral("did"), QVariant(), as_optional_text(std::move(done)));
}

void bridgeExtra(HostBridge& bridge, BridgeTextHandler done) {
  bridge.call(QStringLiteral("extra"), QVariant(), as_optional_text(std::move(done)));
}

void bridgeEcheck(HostBridge& bridge, std::function<void(std::expected<QString, BridgeFailure>)> done) {
  bridge.call(QStringLiteral("echeck"), QVariant(), [done = std::move(done)](BridgeAnswer answer) {
    if (!answer) return done(std::unexpected(answer.error()));
    // An answer of any other type also becomes "0"; an integer 5 is not converted to "5".
    done(answer->typeId() == QMetaType::QString ? answer->toString() : QStringLiteral("0"));
  });
}

}  // namespace kelvra::ui
