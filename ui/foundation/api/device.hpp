// The Device record: who is asking, sent as "device_info" in every account request and
// as "device" in the service's environment document.
#pragma once

#include <QString>

#include <nlohmann/json.hpp>

namespace kelvra::ui {

// Index order matters: "device_info" names the platform by index.
enum class FPlatform { android, ios, macos, win };

QString platformText(FPlatform platform);  // "FPlatform.win"

inline const QString kUnknownDeviceValue = QStringLiteral("unknow");

struct Device {
  QString did = kUnknownDeviceValue;
  QString host = kUnknownDeviceValue;  // computer name, "|", the window host's "echeck" answer
  FPlatform platform = FPlatform::android;
  QString version = kUnknownDeviceValue;     // operating system major "." minor
  QString appVersion = kUnknownDeviceValue;  // the application's package version
  QString appSign = kUnknownDeviceValue;     // the window host's "extra" answer

  bool operator==(const Device&) const = default;
};

// {"did", "host", "version", "app_version", "app_sign", "platform"} in that order; empty
// version, app_version and app_sign are written "unknow"; platform "android", "ios",
// "macos" or "win".
nlohmann::ordered_json deviceInfoJson(const Device& device);

}  // namespace kelvra::ui
