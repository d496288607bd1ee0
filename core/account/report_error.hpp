// Failures of the flow and trace reports.
//
// The texts are shown as they are: the flow tick passes a failed flow report's text,
// unchanged, as the text of the trace report it sends next.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/common/error.hpp"

namespace kelvra::account {

enum class ReportErrorKind : std::uint8_t {
  UsageBelowMark,    // "some thing wrong"
  ClockBeforeEpoch,  // "err timer"
  Request,           // "request": no HTTP client could be made for the report
  Network,           // "network,e:" + what failed before the answer's head arrived
  ResponseStatus,    // "response status:" + status and phrase, or the envelope's code
  Body,              // "get date": the answer's body could not be read in full
  Decode,            // "decode": the answer is not a valid cipher text
  Json,              // "json deserialize err"
};

// The report error of `kind`; `detail` follows the kind's fixed text directly.
Error report_error(ReportErrorKind kind, std::string_view detail = {});

}  // namespace kelvra::account
