/*
 * Maps the JSON environment document onto SurfaceEnv through three tables that pair each member
 * with its key, then leaves the parsing to read_document. The shapes of UserInfo and Device stand
 * before that of SurfaceEnv, which has members of those types, and all three must be declared
 * before the read_document call that uses them.
 */
#include "core/config/surface_env.hpp"

#include "core/config/record_reader.hpp"

namespace kelvra::config {

template <>
struct RecordShape<UserInfo> {
  static constexpr std::string_view name = "UserInfo";
  static constexpr std::array members = {required<&UserInfo::uid>("uid"), required<&UserInfo::flow>("flow"),
                                         required<&UserInfo::pflow>("pflow")};
};

template <>
struct RecordShape<Device> {
  static constexpr std::string_view name = "Device";
  // app_sign is the single optional entry, matching its std::optional type in Device.
  static constexpr std::array members = {
      required<&Device::did>("did"),           required<&Device::host>("host"),
      required<&Device::version>("version"),   required<&Device::app_version>("app_version"),
      optional<&Device::app_sign>("app_sign"), required<&Device::platform>("platform"),
  };
};

template <>
struct RecordShape<SurfaceEnv> {
  static constexpr std::string_view name = "SurfaceEnv";
  static constexpr std::array members = {
      required<&SurfaceEnv::host>("host"),     required<&SurfaceEnv::rpath>("rpath"),
      required<&SurfaceEnv::token>("token"),   required<&SurfaceEnv::user>("user"),
      required<&SurfaceEnv::device>("device"),
  };
};

Result<SurfaceEnv> read_surface_env(std::string_view text) { return read_document<SurfaceEnv>(text); }

}  // namespace kelvra::config
