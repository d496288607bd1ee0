/*
 * Builds the errors of the reports by joining a fixed text for the kind with an optional detail.
 */
#include "core/account/report_error.hpp"

#include <string>

namespace kelvra::account {

namespace {
std::string_view fixed_text(ReportErrorKind kind) {
  switch (kind) {
    case ReportErrorKind::UsageBelowMark: return "some thing wrong";
    case ReportErrorKind::ClockBeforeEpoch: return "err timer";
    case ReportErrorKind::Request: return "request";
    case ReportErrorKind::Network: return "network,e:";
    case ReportErrorKind::ResponseStatus: return "response status:";
    case ReportErrorKind::Body: return "get date";
    case ReportErrorKind::Decode: return "decode";
    case ReportErrorKind::Json: return "json deserialize err";
  }
  // Reached only by a value outside the enumerators.
  return "";
}
}  // namespace

// No separator is added, so the detail "404 Not Found" with ResponseStatus reads "response
// status:404 Not Found".
Error report_error(ReportErrorKind kind, std::string_view detail) {
  std::string text(fixed_text(kind));
  text += detail;
  return Error(kind, std::move(text));
}

}  // namespace kelvra::account
