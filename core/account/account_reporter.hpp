// The account link of the engine: mirrors the user's two quota counters (KiB) as the
// account service hands them out, and sends the flow and trace reports.
//
// Flow reports are throttled: one at most every 200 seconds, and only once 512000
// bytes have passed the usage mark. After an answered report the mark moves on by the
// whole KiB reported, so the bytes under one KiB are reported next time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/ssl/context.hpp>
#include <nlohmann/json.hpp>

#include "core/account/account_exchange.hpp"
#include "core/account/flow_handler.hpp"
#include "core/account/https_client.hpp"
#include "core/account/report_paths.hpp"
#include "core/config/surface_env.hpp"

namespace kelvra::account {

struct UserQuota {
  std::int64_t uid = 0;
  std::int64_t flow = 0;  // charged first
  std::int64_t pflow = 0;
};

struct ReporterOptions {
  ReportPaths paths = ReportPaths::from_settings();
  // The TCP path of requests that use no proxy; the engine passes its direct path.
  TcpConnector connect = connect_tcp_plain;
  std::function<std::chrono::system_clock::time_point()> clock = [] { return std::chrono::system_clock::now(); };
  std::chrono::milliseconds time_limit{3000};
};

class AccountReporter final : public FlowHandler {
 public:
  // Flow reports wait until this many bytes have passed the usage mark ...
  static constexpr std::int64_t min_report_bytes = 512000;
  // ... and until this many seconds have passed since the last one was sent.
  static constexpr std::int64_t min_report_interval_s = 200;

  // `device` is sent back as "device_info" in every report. Cannot fail: a TLS set-up
  // that fails (at the first report) makes every report fail with "request".
  AccountReporter(std::string host, config::Device device, UserQuota quota, ReporterOptions options = {});

  RemainingQuota remaining_quota() const override;
  QuotaSync charge_usage(std::int64_t usage) const override;
  boost::asio::awaitable<Result<std::string>> report_line_flow(std::int64_t line, std::int64_t usage) override;
  boost::asio::awaitable<Result<std::string>> report_trace(std::int32_t kind, std::string text) override;

 private:
  std::string address(const std::string& path) const;
  nlohmann::ordered_json device_json() const;
  boost::asio::awaitable<Result<Envelope>> send(const std::string& path, const nlohmann::ordered_json& body);

  std::string host_;
  config::Device device_;
  std::int64_t uid_;
  ReporterOptions options_;
  // Made at the first report and kept; a failure is kept too.
  mutable std::once_flag tls_once_;
  std::optional<Result<std::shared_ptr<boost::asio::ssl::context>>> tls_;

  // Written by flow reports only; read by the other operations from other threads.
  std::atomic<std::int64_t> quota_uid_;
  std::atomic<std::int64_t> flow_;
  std::atomic<std::int64_t> pflow_;
  std::atomic<std::int64_t> usage_mark_{0};
  std::atomic<std::int64_t> last_report_time_{0};
};

}  // namespace kelvra::account
