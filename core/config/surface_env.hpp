// The environment document: who the user is, on which device, where the engine's
// files lie and where the account service is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/error.hpp"

namespace kelvra::config {

struct UserInfo {
  std::int64_t uid = 0;
  std::int64_t flow = 0;  // charged first
  std::int64_t pflow = 0;
  friend bool operator==(const UserInfo&, const UserInfo&) = default;
};

// Passed unchanged into the account reports.
struct Device {
  std::string did;
  std::string host;
  std::string version;
  std::string app_version;
  std::optional<std::string> app_sign;
  std::string platform;
  friend bool operator==(const Device&, const Device&) = default;
};

struct SurfaceEnv {
  std::string host;   // account service address
  std::string rpath;  // root folder of the engine's files
  std::string token;  // the user's token; the key of "enc://" links
  UserInfo user;
  Device device;
  friend bool operator==(const SurfaceEnv&, const SurfaceEnv&) = default;
};

// Reads the (already decrypted) environment document.
// Failure: the JSON error of the configuration area.
Result<SurfaceEnv> read_surface_env(std::string_view text);

}  // namespace kelvra::config
