/*
 * Turns a device record into the JSON object sent to the service, and a platform into its display
 * text. The two platform spellings are separate: "FPlatform.ios" for text, plain "ios" inside the
 * JSON.
 */
#include "ui/foundation/api/device.hpp"

namespace kelvra::ui {

QString platformText(FPlatform platform) {
  switch (platform) {
    case FPlatform::android: return QStringLiteral("FPlatform.android");
    case FPlatform::ios: return QStringLiteral("FPlatform.ios");
    case FPlatform::macos: return QStringLiteral("FPlatform.macos");
    case FPlatform::win: return QStringLiteral("FPlatform.win");
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return QStringLiteral("FPlatform.win");
}

namespace {
std::string orUnknown(const QString& value) { return (value.isEmpty() ? kUnknownDeviceValue : value).toStdString(); }

const char* platformName(FPlatform platform) {
  switch (platform) {
    case FPlatform::android: return "android";
    case FPlatform::ios: return "ios";
    case FPlatform::macos: return "macos";
    default: return "win";
  }
}
}  // namespace

nlohmann::ordered_json deviceInfoJson(const Device& device) {
  nlohmann::ordered_json out;
  // did and host are written as they stand, even when empty; only the three fields below fall back
  // to the unknown value.
  out["did"] = device.did.toStdString();
  out["host"] = device.host.toStdString();
  out["version"] = orUnknown(device.version);
  out["app_version"] = orUnknown(device.appVersion);
  out["app_sign"] = orUnknown(device.appSign);
  out["platform"] = platformName(device.platform);
  return out;
}

}  // namespace kelvra::ui
