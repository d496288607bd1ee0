/*
 * Lets deployment settings replace the two report paths, with the member defaults passed as
 * fallbacks.
 */
#include "core/account/report_paths.hpp"

#include "platform/settings.hpp"

namespace kelvra::account {

ReportPaths ReportPaths::from_settings() {
  ReportPaths paths;
  paths.flow = platform::setting_or("KELVRA_ACCOUNT_FLOW_PATH", paths.flow);
  paths.trace = platform::setting_or("KELVRA_ACCOUNT_TRACE_PATH", paths.trace);
  return paths;
}

}  // namespace kelvra::account
