// The device id sent to the account service: the saved "uuid" when a login token is
// saved too; otherwise the host's machine id ("did"), or "uuid" + a fresh random
// version-4 UUID in 32 lower-case hex digits; a new id is saved as "uuid".
#pragma once

#include <QString>

#include <functional>

namespace kelvra::ui {

class HostBridge;
class Preferences;

void resolveDeviceId(Preferences& preferences, HostBridge& bridge, bool hasToken, std::function<void(QString)> done);
void queryDeviceId(Preferences& preferences, HostBridge& bridge, std::function<void(QString)> done);
QString freshDeviceId();

}  // namespace kelvra::ui
