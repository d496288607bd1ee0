/*
 * Picks the device id and hands it to a callback, which runs at once for a saved id and otherwise
 * when the bridge answers.
 */
#include "ui/foundation/app/device_id.hpp"

#include "ui/foundation/bridge/bridge_calls.hpp"
#include "ui/foundation/storage/preferences.hpp"

#include <QUuid>

namespace kelvra::ui {

QString freshDeviceId() {
  return QStringLiteral("uuid") + QUuid::createUuid().toString(QUuid::Id128);
}

// `preferences` is captured by reference and must outlive the bridge's answer.
void queryDeviceId(Preferences& preferences, HostBridge& bridge, std::function<void(QString)> done) {
  bridgeDeviceId(bridge, [&preferences, done = std::move(done)](std::optional<QString> answer) {
    const QString id = answer ? *answer : freshDeviceId();
    preferences.saveUuid(id);
    done(id);
  });
}

void resolveDeviceId(Preferences& preferences, HostBridge& bridge, bool hasToken, std::function<void(QString)> done) {
  // Without a token a saved id is not even read, and the query overwrites it.
  if (hasToken)
    if (const auto saved = preferences.readSavedUuid()) return done(*saved);
  queryDeviceId(preferences, bridge, std::move(done));
}

}  // namespace kelvra::ui
