// Where the two reports go below the account service's base address. Deployment
// settings: KELVRA_ACCOUNT_FLOW_PATH and KELVRA_ACCOUNT_TRACE_PATH.
#pragma once

#include <string>

namespace kelvra::account {

struct ReportPaths {
  std::string flow = "/api_v2/flow/report";
  std::string trace = "/api_v2/tracing";

  // The settings, each falling back to the default above.
  static ReportPaths from_settings();
};

}  // namespace kelvra::account
