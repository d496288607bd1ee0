/*
 * Checks the periodic task that shows a line's traffic, reports it and decides when the run must
 * end. Most tests replace the timer with a counted one and the account link with a scripted
 * handler, then compare the recorded events and calls. The last group uses the real reporter
 * against a local test server, so that HTTP errors and quota answers take their full path. A run
 * ends either because no quota is left or because a trace is answered with "Terminal".
 */
#include "core/engine/flow_tick.hpp"

#include <deque>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

#include "core/account/account_reporter.hpp"
#include "core/common/timeout.hpp"
#include "tests/support/account_server.hpp"
#include "tests/support/async.hpp"

namespace kelvra {
namespace {

using account::QuotaSync;
using test::run_sync;

// Keeps each event's text as the interface would receive it.
class EventLog final : public proxy::EngineOutput {
 public:
  boost::asio::awaitable<Status> send_event(proxy::EngineEvent event) override {
    // Storing the rendered text lets the tests compare wording and order in one step.
    texts.push_back(proxy::event_text(event));
    co_return Status{};
  }
  boost::asio::awaitable<Status> output_ready() override { co_return Status{}; }
  std::vector<std::string> texts;
};

// A flow handler that plays back scripted outcomes and records what it was asked.
class ScriptedHandler final : public account::FlowHandler {
 public:
  account::RemainingQuota remaining_quota() const override { return {total, total}; }
  // The result carries the usage once as it is and once negated, so a Sync text reveals which
  // usage the task passed in and which field went where.
  QuotaSync charge_usage(std::int64_t usage) const override { return {5, usage, -usage}; }
  boost::asio::awaitable<Result<std::string>> report_line_flow(std::int64_t line, std::int64_t usage) override {
    calls.push_back("flow " + std::to_string(line) + " " + std::to_string(usage));
    // A set failure takes the place of the normal answer, but the call is recorded first, so
    // failed reports still count in the call list.
    if (flow_failure) co_return fail(io_other(*flow_failure));
    co_return "not need";
  }
  boost::asio::awaitable<Result<std::string>> report_trace(std::int32_t kind, std::string text) override {
    calls.push_back("trace " + std::to_string(kind) + " " + text);
    co_return trace_answer;
  }
  std::int64_t total = 100;
  std::optional<std::string> flow_failure;
  Result<std::string> trace_answer = std::string("ok");
  std::vector<std::string> calls;
};

// Thrown by the replaced timer to break out of a task that would otherwise go on ticking. A type
// of its own keeps it apart from real errors, which still reach the test.
struct TicksOver : std::runtime_error {
  TicksOver() : std::runtime_error("ticks over") {}
};

// Runs the task for at most `ticks` ticks; true when it ended the run by itself.
bool run_ticks(engine::FlowTick tick, int ticks) {
  // The counter lives in the closure, hence mutable. With ticks at 2, the first two calls return
  // at once and the third throws, so the task completes exactly two rounds unless it ends sooner.
  tick.next_tick = [left = ticks]() mutable -> boost::asio::awaitable<void> {
    if (left-- == 0) throw TicksOver();
    co_return;
  };
  try {
    return run_sync(engine::flow_tick_task(std::move(tick))).has_value();
  } catch (const TicksOver&) {
    return false;
  }
}

// Builds preset totals. The task reports download and upload together, so 1000 and 24 give a usage
// of 1024.
std::shared_ptr<routing::FlowCounter> counter(std::uint64_t rx, std::uint64_t tx) {
  auto totals = std::make_shared<routing::FlowCounter>();
  totals->add_downloaded(rx);
  totals->add_uploaded(tx);
  return totals;
}

struct Fixture {
  std::shared_ptr<ScriptedHandler> handler = std::make_shared<ScriptedHandler>();
  std::shared_ptr<EventLog> log = std::make_shared<EventLog>();

  engine::FlowTick tick(bool shared = false) {
    // The timer is left empty because run_ticks fills it in. Starting the task from this value
    // directly would leave it without one.
    return engine::FlowTick{7, shared, counter(1000, 24), handler, log, {}};
  }
};

TEST(FlowTick, EachTickShowsFlowAndReports) {
  Fixture f;
  EXPECT_FALSE(run_ticks(f.tick(), 2));
  EXPECT_EQ(f.log->texts, (std::vector<std::string>{"Flow id:7,rx:1000,tx:24|", "Flow id:7,rx:1000,tx:24|"}));
  // Both reports carry 1024: the task sends the running total at every tick, not the growth since
  // the last one.
  EXPECT_EQ(f.handler->calls, (std::vector<std::string>{"flow 7 1024", "flow 7 1024"}));
}

TEST(FlowTick, SharedLineAlsoShowsTheChargedQuota) {
  Fixture f;
  EXPECT_FALSE(run_ticks(f.tick(true), 1));
  // Sync comes after Flow in the same tick and holds the result of charge_usage, here the scripted
  // 1024 and -1024.
  EXPECT_EQ(f.log->texts, (std::vector<std::string>{"Flow id:7,rx:1000,tx:24|", "Sync id:5,flow:1024,pflow:-1024|"}));
}

TEST(FlowTick, OnlyExactlyNoQuotaLeftEndsTheRunWithSyncThenTerminal) {
  Fixture f;
  f.handler->total = 0;
  // The quota is checked at the start of a tick, before the traffic is shown or reported. That is
  // why there is no Flow text and the handler receives no call.
  EXPECT_TRUE(run_ticks(f.tick(), 3));
  EXPECT_EQ(f.log->texts, (std::vector<std::string>{"Sync id:5,flow:1024,pflow:-1024|", "Terminal|"}));
  EXPECT_TRUE(f.handler->calls.empty());
}

TEST(FlowTick, ANegativeQuotaSumCountsAsQuotaLeft) {
  // The end condition is a comparison with exactly zero, so -1 and even the smallest value let
  // both ticks run in full.
  for (std::int64_t total : {std::int64_t{-1}, std::numeric_limits<std::int64_t>::min()}) {
    Fixture f;
    f.handler->total = total;
    EXPECT_FALSE(run_ticks(f.tick(), 2));
    EXPECT_EQ(f.log->texts, (std::vector<std::string>{"Flow id:7,rx:1000,tx:24|", "Flow id:7,rx:1000,tx:24|"}));
    EXPECT_EQ(f.handler->calls, (std::vector<std::string>{"flow 7 1024", "flow 7 1024"}));
  }
}

TEST(FlowTick, FailedFlowReportBecomesATraceAndOnlyExactTerminalEndsTheRun) {
  struct Case {
    Result<std::string> answer;
    bool ends;
  };
  const Case cases[] = {
      {std::string("Terminal"), true},
      {std::string("terminal"), false},
      {std::string("Terminal "), false},
      {std::string("ok"), false},
      {fail(io_other("network,e:refused")), false},
  };
  for (const auto& c : cases) {
    Fixture f;
    // The error text of the failed report becomes the text of the trace, sent with kind 1. The
    // answer must equal "Terminal" in case and length, and a trace that itself fails does not stop
    // the run.
    f.handler->flow_failure = "response status:502 Bad Gateway";
    f.handler->trace_answer = c.answer;
    EXPECT_EQ(run_ticks(f.tick(), 2), c.ends);
    EXPECT_EQ(f.handler->calls[1], "trace 1 response status:502 Bad Gateway");
    // This ending has no Sync before Terminal, unlike the ending for used-up quota. When the run
    // goes on, two ticks with one flow report and one trace each make four calls.
    if (c.ends) EXPECT_EQ(f.log->texts, (std::vector<std::string>{"Flow id:7,rx:1000,tx:24|", "Terminal|"}));
    else EXPECT_EQ(f.handler->calls.size(), 4u);
  }
}

TEST(FlowTick, FirstIntervalTickIsImmediate) {
  // The ticker lives inside the run: its timer must go before the I/O context does. A
  // first tick that waits for the period fails here after a short limit instead of
  // holding the test for an hour.
  const bool on_time = run_sync([]() -> boost::asio::awaitable<bool> {
    auto next = engine::interval_ticks(std::chrono::hours(1));
    auto first = with_timeout(std::chrono::milliseconds(500), next());
    auto ticked = co_await std::move(first);
    co_return ticked.has_value();
  }());
  EXPECT_TRUE(on_time);
}

// The tick with the real account link against the test account service.
class FlowTickWithService : public ::testing::Test {
 protected:
  // The certificates are made once and shared by the group, while each test gets its own server,
  // so request counts start from zero.
  static void SetUpTestSuite() { pki_ = new test::TestPki(); }
  static void TearDownTestSuite() { delete pki_; }
  void SetUp() override {
    // Suite setup is not the place for a per-test check, so a failed certificate setup is caught
    // here, before the paths are used.
    ASSERT_TRUE(pki_->ok());
    ::setenv("KELVRA_ACCOUNT_CA_FILE", pki_->ca.cert.c_str(), 1);
    // The server comes before the link because the link needs its URL, and the CA setting is
    // already in place when both are built.
    server_ = std::make_unique<test::AccountServer>(*pki_);
    account::ReporterOptions options;
    options.paths = {"/flow", "/trace"};
    link_ = std::make_shared<account::AccountReporter>(server_->url(), config::Device{},
                                                       account::UserQuota{77, 1000, 0}, std::move(options));
  }
  void TearDown() override { ::unsetenv("KELVRA_ACCOUNT_CA_FILE"); }

  static inline test::TestPki* pki_ = nullptr;
  std::unique_ptr<test::AccountServer> server_;
  std::shared_ptr<account::AccountReporter> link_;
  std::shared_ptr<EventLog> log_ = std::make_shared<EventLog>();
  // 600000 bytes are 585 whole KiB, less than the quota of 1000, so the local count alone does not
  // end these runs.
  engine::FlowTick tick() { return engine::FlowTick{3, false, counter(600'000, 0), link_, log_, {}}; }
};

TEST_F(FlowTickWithService, TraceAnsweredTerminalEndsTheRun) {
  // The 500 makes the flow report fail, which triggers the trace, and its answer ends the run
  // within the first tick. Exactly two requests therefore arrive, the second with the status line
  // as its text.
  server_->script("/flow", test::ScriptedAnswer{.status = 500});
  server_->script("/trace", test::ScriptedAnswer::with_data("Terminal"));
  EXPECT_TRUE(run_ticks(tick(), 3));
  EXPECT_EQ(log_->texts, (std::vector<std::string>{"Flow id:3,rx:600000,tx:0|", "Terminal|"}));
  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].json["type"], 1);
  EXPECT_EQ(requests[1].json["data"], "response status:500 Internal Server Error");
}

TEST_F(FlowTickWithService, AllowanceUsedUpAtTheServiceEndsTheRunAtTheNextTick) {
  // The zeros in the answer replace the stored quota during the first tick. The second tick finds
  // nothing left and sends Sync and Terminal without contacting the service, hence the single
  // request.
  server_->script("/flow", test::ScriptedAnswer::with_data({{"uid", 77}, {"flow", 0}, {"pflow", 0}}));
  EXPECT_TRUE(run_ticks(tick(), 3));
  EXPECT_EQ(log_->texts,
            (std::vector<std::string>{"Flow id:3,rx:600000,tx:0|", "Sync id:77,flow:0,pflow:0|", "Terminal|"}));
  EXPECT_EQ(server_->requests().size(), 1u);
}

}  // namespace
}  // namespace kelvra
