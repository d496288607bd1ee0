// The service's environment document: {"host", "rpath", "token", "user", "device"} in
// that order, handed over encrypted with the body cipher as base64 text.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <expected>

namespace kelvra::ui {

// The user's id and the two quota counters (KiB).
struct UserTraffic {
  qint64 uid = 0;
  qint64 flow = 0;
  qint64 pflow = 0;
};

struct SurfaceEnv {
  QString host;   // the account service's current base URL
  QString rpath;  // the root folder of rule files and caches
  QString token;  // the login's secret, "" when there is none
  UserTraffic user;
  QString device_info;  // the device record's "device_info" JSON object text, kept in its order
};

enum class SurfaceEnvError { BadDeviceInfo };

// {"uid", "flow", "pflow"} as JSON text.
QString userTrafficJson(const UserTraffic& user);

// The JSON text; fails when device_info is not a JSON object.
std::expected<QString, SurfaceEnvError> surfaceEnvJson(const SurfaceEnv& env);

using BodyCipherKey = std::array<std::uint8_t, 32>;
// The JSON text encrypted under `key` (the body cipher), as base64 text.
std::expected<QString, SurfaceEnvError> encryptedSurfaceEnv(const SurfaceEnv& env, const BodyCipherKey& key);

}  // namespace kelvra::ui
