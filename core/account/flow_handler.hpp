// The engine's link to the user's account: the flow tick asks it whether traffic is
// left, what would be left after the traffic used so far, and has it report the
// traffic and failures to the account service.
#pragma once

#include <cstdint>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/common/error.hpp"

namespace kelvra::account {

struct RemainingQuota {
  std::int64_t total = 0;  // flow + pflow
  std::int64_t flow = 0;
};

// The quota left after charging, as the interface's synchronisation event shows it:
// the user id and the two counters in KiB.
struct QuotaSync {
  std::int64_t id = 0;
  std::int64_t flow = 0;
  std::int64_t pflow = 0;
  friend bool operator==(const QuotaSync&, const QuotaSync&) = default;
};

class FlowHandler {
 public:
  virtual ~FlowHandler() = default;

  // The quota as last handed out by the account service.
  virtual RemainingQuota remaining_quota() const = 0;

  // What would be left once `usage` bytes (a running total) are charged. Stores nothing.
  virtual QuotaSync charge_usage(std::int64_t usage) const = 0;

  // Reports the traffic of `line` when a report is due. Yields "ok" when a report was
  // answered, "not need" when none was due, or an error whose text is shown as it is.
  virtual boost::asio::awaitable<Result<std::string>> report_line_flow(std::int64_t line, std::int64_t usage) = 0;

  // Sends a trace report; yields the account service's answer text.
  virtual boost::asio::awaitable<Result<std::string>> report_trace(std::int32_t kind, std::string text) = 0;
};

}  // namespace kelvra::account
