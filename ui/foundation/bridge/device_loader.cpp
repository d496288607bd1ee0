/*
 * Gathers the machine's facts and the host's answers into a Device. The host is asked in a chain,
 * for the id unless a saved one serves, then "echeck", then "extra", each call starting in the
 * handler of the one before, and the last handler fills the Device. The bridge and preferences are
 * held by reference across these waits and must outlive them.
 */
#include "ui/foundation/bridge/device_loader.hpp"

#include <QCoreApplication>
#include <QOperatingSystemVersion>
#include <QSysInfo>
#include <QUuid>

#include "ui/foundation/api/api_client.hpp"
#include "ui/foundation/bridge/bridge_calls.hpp"

namespace kelvra::ui {

DeviceFacts systemDeviceFacts() {
  DeviceFacts facts;
  facts.computerName = QSysInfo::machineHostName();
  const auto os = QOperatingSystemVersion::current();
  // The major version is negative when Qt cannot tell it; an unknown minor counts as 0. In the
  // fallback, a product version "11" has no second part and becomes "11.0".
  if (os.majorVersion() >= 0) {
    facts.osVersion = QStringLiteral("%1.%2").arg(os.majorVersion()).arg(std::max(os.minorVersion(), 0));
  } else {
    const QStringList parts = QSysInfo::productVersion().split(QLatin1Char('.'));
    facts.osVersion = parts.value(0, QStringLiteral("0")) + QLatin1Char('.') + parts.value(1, QStringLiteral("0"));
  }
  facts.appVersion = QCoreApplication::applicationVersion();
  return facts;
}

QString randomDeviceId() { return QStringLiteral("uuid") + QUuid::createUuid().toString(QUuid::Id128); }

namespace {

void queryDeviceId(HostBridge& bridge, ApiPreferences& preferences, std::function<void(QString)> done) {
  bridgeDeviceId(bridge, [&preferences, done = std::move(done)](std::optional<QString> did) {
    const QString id = did && !did->isEmpty() ? *did : randomDeviceId();
    // Saved before done runs, so a later resolveDeviceId with a token finds this same id, even a
    // random one.
    preferences.saveUuid(id);
    done(id);
  });
}

}  // namespace

void resolveDeviceId(HostBridge& bridge, ApiPreferences& preferences, bool hasToken,
                     std::function<void(QString)> done) {
  // Here done runs before the function returns; the other path waits for the host.
  if (auto saved = preferences.readSavedUuid(); hasToken && saved && !saved->isEmpty()) return done(*saved);
  queryDeviceId(bridge, preferences, std::move(done));
}

void loadDevice(HostBridge& bridge, ApiPreferences& preferences, const DeviceFacts& facts, bool hasToken,
                std::function<void(Device)> done) {
  // facts is copied because the caller's object may be gone when the answers arrive.
  auto build = [&bridge, facts, done = std::move(done)](QString did) {
    bridgeEcheck(bridge, [&bridge, facts, did, done](std::expected<QString, BridgeFailure> echeck) {
      bridgeExtra(bridge, [facts, did, echeck, done](std::optional<QString> extra) {
        Device device;
        device.did = did;
        device.host = facts.computerName + QLatin1Char('|') + (echeck ? *echeck : QStringLiteral("0"));
        device.platform = FPlatform::win;
        device.version = facts.osVersion;
        device.appVersion = facts.appVersion;
        device.appSign = extra ? *extra : QStringLiteral("err:no found interface");
        done(device);
      });
    });
  };
  resolveDeviceId(bridge, preferences, hasToken, std::move(build));
}

void refreshDeviceId(ApiClient& api, HostBridge& bridge, ApiPreferences& preferences, std::function<void(bool)> done) {
  QPointer<ApiClient> client(&api);
  // Bypasses resolveDeviceId, which could hand back the very id being replaced. If the client is
  // destroyed during the wait, the new id is still saved but done gets false.
  queryDeviceId(bridge, preferences, [client, done = std::move(done)](QString id) {
    if (!client) return done(false);
    client->setDeviceId(id);
    done(true);
  });
}

}  // namespace kelvra::ui
