/*
 * Keeps the user's quota counters and a usage mark, the running byte total already covered by
 * reports. Quota queries compute from these values without changing them; an accepted flow report
 * replaces the counters with the service's figures and moves the mark. Both kinds of report go
 * through send, which builds the TLS context on first use and runs one encrypted exchange. Sums
 * and differences that could leave 64 bits are done in 128 bits.
 */
#include "core/account/account_reporter.hpp"

#include <algorithm>
#include <limits>

#include "core/account/account_tls.hpp"
#include "core/account/report_error.hpp"

namespace kelvra::account {

namespace {

using Wide = __int128;

// Quota sums beyond the 64-bit range are held at its ends.
std::int64_t saturate(Wide value) {
  return static_cast<std::int64_t>(
      std::clamp<Wide>(value, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()));
}

// A member that must be a signed 64-bit integer.
std::optional<std::int64_t> integer_member(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  // The conversion below would wrap an unsigned value above the signed maximum to a negative
  // number, so such a value counts as missing.
  if (it->is_number_unsigned() &&
      it->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return std::nullopt;
  return it->get<std::int64_t>();
}

}  // namespace

AccountReporter::AccountReporter(std::string host, config::Device device, UserQuota quota, ReporterOptions options)
    : host_(std::move(host)),
      device_(std::move(device)),
      uid_(quota.uid),
      options_(std::move(options)),
      quota_uid_(quota.uid),
      flow_(quota.flow),
      pflow_(quota.pflow) {}

RemainingQuota AccountReporter::remaining_quota() const {
  const auto flow = flow_.load(std::memory_order_relaxed);
  const auto pflow = pflow_.load(std::memory_order_relaxed);
  return {saturate(Wide(flow) + pflow), flow};
}

// Takes the whole KiB past the mark from flow first and the rest from pflow, stopping at zero.
// With flow 100, pflow 50, the mark at 0 and usage 122880, kib is 120, so flow becomes 0 and pflow
// 150 - 120 = 30.
QuotaSync AccountReporter::charge_usage(std::int64_t usage) const {
  const Wide flow = flow_.load(std::memory_order_relaxed);
  const Wide pflow = pflow_.load(std::memory_order_relaxed);
  QuotaSync sync{quota_uid_.load(std::memory_order_relaxed), saturate(flow), saturate(pflow)};
  const Wide beyond_mark = Wide(usage) - usage_mark_.load(std::memory_order_relaxed);
  // A total at or below the mark is already covered, so the counters go out as they are;
  // report_line_flow treats a lower total as an error instead.
  if (beyond_mark <= 0) return sync;
  const Wide kib = beyond_mark / 1024;
  if (flow >= kib) {
    sync.flow = saturate(flow - kib);
    return sync;
  }
  const Wide both = flow + pflow;
  sync.flow = 0;
  sync.pflow = both >= kib ? saturate(both - kib) : 0;
  return sync;
}

std::string AccountReporter::address(const std::string& path) const {
  std::string base = host_;
  while (base.ends_with('/')) base.pop_back();
  return base + path;
}

nlohmann::ordered_json AccountReporter::device_json() const {
  nlohmann::ordered_json device;
  device["did"] = device_.did;
  device["host"] = device_.host;
  device["version"] = device_.version;
  device["app_version"] = device_.app_version;
  device["app_sign"] = device_.app_sign ? nlohmann::ordered_json(*device_.app_sign) : nullptr;
  device["platform"] = device_.platform;
  return device;
}

boost::asio::awaitable<Result<Envelope>> AccountReporter::send(const std::string& path,
                                                               const nlohmann::ordered_json& body) {
  std::call_once(tls_once_, [this] { tls_ = make_account_tls_context(); });
  if (!*tls_) co_return fail(report_error(ReportErrorKind::Request));
  HttpsClient client(**tls_, options_.connect);
  // client and body are passed by reference; both outlive the exchange because this frame and the
  // caller's stay suspended until it ends.
  auto exchanging = exchange_sealed(client, address(path), body, options_.time_limit);
  co_return co_await std::move(exchanging);
}

boost::asio::awaitable<Result<std::string>> AccountReporter::report_line_flow(std::int64_t line, std::int64_t usage) {
  const auto mark = usage_mark_.load(std::memory_order_relaxed);
  if (usage < mark) co_return fail(report_error(ReportErrorKind::UsageBelowMark));
  if (flow_.load(std::memory_order_relaxed) == 0 && pflow_.load(std::memory_order_relaxed) == 0) co_return "not need";
  const std::int64_t beyond_mark = usage - mark;
  if (beyond_mark < min_report_bytes) co_return "not need";

  const auto since_epoch = options_.clock().time_since_epoch();
  // Tested on the raw count, since rounding to seconds would turn half a second before the epoch
  // into 0.
  if (since_epoch.count() < 0) co_return fail(report_error(ReportErrorKind::ClockBeforeEpoch));
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  if (Wide(now) < Wide(last_report_time_.load(std::memory_order_relaxed)) + min_report_interval_s) co_return "not need";
  // Taken before sending: a failed report is not retried for the same interval.
  last_report_time_.store(now, std::memory_order_relaxed);

  // The division drops the bytes under one KiB: with 1000000 bytes past the mark, kib is 976 and
  // the mark later advances by 999424, leaving 576 for the next report.
  const std::int64_t kib = beyond_mark / 1024;
  nlohmann::ordered_json body;
  body["uid"] = uid_;
  body["flow"] = kib;
  body["line"] = line;
  body["device_info"] = device_json();
  auto sending = send(options_.paths.flow, body);
  auto envelope = co_await std::move(sending);
  // The mark stays put on an error, so these bytes are counted again in a later report.
  if (!envelope) co_return fail(std::move(envelope.error()));

  const auto& data = envelope->data;
  std::optional<std::int64_t> uid, flow, pflow;
  if (data.is_object()) {
    uid = integer_member(data, "uid");
    flow = integer_member(data, "flow");
    pflow = integer_member(data, "pflow");
  }
  if (!uid || !flow || !pflow) co_return fail(unusable_data(*envelope));
  // An answer for a different user still yields "ok" but changes neither the mark nor the
  // counters.
  if (*uid == quota_uid_.load(std::memory_order_relaxed)) {
    // Only the KiB that were reported leave the account of unreported bytes.
    usage_mark_.store(mark + kib * 1024, std::memory_order_relaxed);
    flow_.store(*flow, std::memory_order_relaxed);
    pflow_.store(*pflow, std::memory_order_relaxed);
  }
  co_return "ok";
}

boost::asio::awaitable<Result<std::string>> AccountReporter::report_trace(std::int32_t kind, std::string text) {
  nlohmann::ordered_json body;
  body["uid"] = uid_;
  body["type"] = kind;
  body["data"] = std::move(text);
  body["device_info"] = device_json();
  auto sending = send(options_.paths.trace, body);
  auto envelope = co_await std::move(sending);
  if (!envelope) co_return fail(std::move(envelope.error()));
  if (!envelope->data.is_string()) co_return fail(unusable_data(*envelope));
  co_return envelope->data.get<std::string>();
}

}  // namespace kelvra::account
