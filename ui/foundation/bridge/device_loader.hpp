// Building the Device at start (loadDevice) and replacing its id when the account
// service refused the saved token (refreshDeviceId). The facts of the machine come from
// the caller; the window host answers "did", "echeck" and "extra".
#pragma once

#include <QString>

#include <functional>

#include "ui/foundation/api/api_preferences.hpp"
#include "ui/foundation/api/device.hpp"

namespace kelvra::ui {

class ApiClient;
class HostBridge;

struct DeviceFacts {
  QString computerName;
  QString osVersion;   // major "." minor
  QString appVersion;  // the application's package version
};

// The running system's facts (host name, operating system version, application version).
DeviceFacts systemDeviceFacts();

// "uuid" followed by a random version-4 UUID without its dashes.
QString randomDeviceId();

// The device id sent to the account service: the saved "uuid" when hasToken and one is
// saved, else the window host's "did" answer (or a random id when it has none), saved as
// "uuid".
void resolveDeviceId(HostBridge& bridge, ApiPreferences& preferences, bool hasToken, std::function<void(QString)> done);

// did: the saved "uuid" when hasToken and one is saved, else the window host's "did"
// answer (or a random id), saved as "uuid"; host: computer name "|" "echeck" answer
// ("0" when null or failed); app_sign: the "extra" answer or "err:no found interface".
void loadDevice(HostBridge& bridge, ApiPreferences& preferences, const DeviceFacts& facts, bool hasToken,
                std::function<void(Device)> done);

// A new id from the window host's "did" (or a random one), saved as "uuid" and made the
// device's id. Answers true.
void refreshDeviceId(ApiClient& api, HostBridge& bridge, ApiPreferences& preferences, std::function<void(bool)> done);

}  // namespace kelvra::ui
