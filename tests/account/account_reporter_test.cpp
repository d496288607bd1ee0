#include "core/account/account_reporter.hpp"

#include <chrono>
#include <cstdlib>

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "core/account/body_cipher.hpp"
#include "core/account/engine_connector.hpp"
#include "core/runtime/task.hpp"
#include "tests/support/account_server.hpp"
#include "tests/support/async.hpp"
#include "tests/support/connect_proxy.hpp"
#include "tests/support/fixed_resolver.hpp"

namespace kelvra::account {
namespace {

using test::AccountServer;
using test::run_sync;
using test::ScriptedAnswer;
using namespace std::chrono_literals;

constexpr std::int64_t kUid = 4242;

std::string encrypt_for_test(const std::string& plain) { return encrypt_text(plain); }
const std::string kFlowPath = "/test/flow/report";
const std::string kTracePath = "/test/trace";

class ReporterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pki_ = new test::TestPki();
    ::setenv("KELVRA_ACCOUNT_CA_FILE", pki_->ca.cert.c_str(), 1);
  }
  static void TearDownTestSuite() {
    ::unsetenv("KELVRA_ACCOUNT_CA_FILE");
    delete pki_;
  }
  void SetUp() override {
    ASSERT_TRUE(pki_->ok());
    for (auto name : {"https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"}) ::unsetenv(name);
    server_ = std::make_unique<AccountServer>(*pki_);
  }
  void TearDown() override {
    for (auto name : {"https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"}) ::unsetenv(name);
  }

  // A reporter for `quota` whose clock reads `now_` seconds since 1970.
  std::unique_ptr<AccountReporter> reporter(UserQuota quota, std::string host = {},
                                            std::chrono::milliseconds limit = 3000ms) {
    ReporterOptions options;
    options.paths = {kFlowPath, kTracePath};
    options.clock = [this] { return std::chrono::system_clock::time_point(std::chrono::seconds(now_)); };
    options.time_limit = limit;
    options.connect = connect_;
    return std::make_unique<AccountReporter>(host.empty() ? server_->url() : host, device_, quota, std::move(options));
  }

  ScriptedAnswer flow_answer(std::int64_t uid, std::int64_t flow, std::int64_t pflow) {
    return ScriptedAnswer::with_data({{"uid", uid}, {"flow", flow}, {"pflow", pflow}});
  }

  static inline test::TestPki* pki_ = nullptr;
  TcpConnector connect_ = connect_tcp_plain;
  std::unique_ptr<AccountServer> server_;
  config::Device device_{"did-1", "pc \"one\"\n", "Linux 6", "1.2.3", std::nullopt, "linux"};
  std::int64_t now_ = 1'800'000'000;
};

TEST_F(ReporterTest, FlowReportWaitsFor512000BytesThenSendsWholeKib) {
  server_->script(kFlowPath, flow_answer(kUid, 1, 2));
  auto link = reporter({kUid, 100, 50});

  EXPECT_EQ(*run_sync(link->report_line_flow(7, 511'999)), "not need");
  EXPECT_TRUE(server_->requests().empty());

  EXPECT_EQ(*run_sync(link->report_line_flow(7, 512'000)), "ok");
  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, kFlowPath);
  EXPECT_EQ(requests[0].content_type, "");
  EXPECT_EQ(requests[0].plain, R"({"uid":4242,"flow":500,"line":7,"device_info":{"did":"did-1","host":"pc \"one\"\n",)"
                               R"("version":"Linux 6","app_version":"1.2.3","app_sign":null,"platform":"linux"}})");
}

TEST_F(ReporterTest, FlowReportsAreAtLeast200SecondsApartEvenAfterAFailure) {
  server_->script(kFlowPath, ScriptedAnswer{.status = 500});
  auto link = reporter({kUid, 100, 50});
  auto failed = run_sync(link->report_line_flow(1, 600'000));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "response status:500 Internal Server Error");

  server_->script(kFlowPath, flow_answer(kUid, 90, 50));
  now_ += 199;
  EXPECT_EQ(*run_sync(link->report_line_flow(1, 700'000)), "not need");
  now_ += 1;
  EXPECT_EQ(*run_sync(link->report_line_flow(1, 700'000)), "ok");
  EXPECT_EQ(server_->requests().size(), 2u);
}

TEST_F(ReporterTest, AnsweredReportSetsQuotaAndMovesMarkByWholeKibOnly) {
  server_->script(kFlowPath, flow_answer(kUid, 10, 20));
  auto link = reporter({kUid, 100, 50});
  ASSERT_EQ(*run_sync(link->report_line_flow(1, 512'000 + 1023)), "ok");
  EXPECT_EQ(link->remaining_quota().total, 30);
  EXPECT_EQ(link->remaining_quota().flow, 10);
  // The 1023 bytes beyond the reported 500 KiB stay unreported: one more byte is a KiB.
  EXPECT_EQ(link->charge_usage(512'000 + 1023), (QuotaSync{kUid, 10, 20}));
  EXPECT_EQ(link->charge_usage(512'000 + 1024), (QuotaSync{kUid, 9, 20}));

  now_ += 200;
  ASSERT_EQ(*run_sync(link->report_line_flow(1, 2 * 512'000 + 1023)), "ok");
  EXPECT_EQ(server_->requests().back().json["flow"], 500);
  EXPECT_EQ(*run_sync(link->report_line_flow(1, 2 * 512'000 + 1023)), "not need");
}

TEST_F(ReporterTest, AnswerForAnotherUserChangesNothing) {
  server_->script(kFlowPath, flow_answer(kUid + 1, 10, 20));
  auto link = reporter({kUid, 100, 50});
  EXPECT_EQ(*run_sync(link->report_line_flow(1, 600'000)), "ok");
  EXPECT_EQ(link->remaining_quota().total, 150);
  EXPECT_EQ(link->charge_usage(80 * 1024), (QuotaSync{kUid, 20, 50}));  // the mark stayed at 0
}

TEST_F(ReporterTest, NoReportWithoutQuotaOrBelowTheMark) {
  auto empty = reporter({kUid, 0, 0});
  EXPECT_EQ(*run_sync(empty->report_line_flow(1, 10'000'000)), "not need");

  server_->script(kFlowPath, flow_answer(kUid, 10, 20));
  auto link = reporter({kUid, 100, 50});
  ASSERT_EQ(*run_sync(link->report_line_flow(1, 600'000)), "ok");
  auto below = run_sync(link->report_line_flow(1, 500'000));
  ASSERT_FALSE(below);
  EXPECT_EQ(below.error().text(), "some thing wrong");
  EXPECT_EQ(server_->requests().size(), 1u);
}

TEST_F(ReporterTest, ClockBefore1970FailsWithoutSending) {
  auto link = reporter({kUid, 100, 50});
  now_ = -5;
  auto result = run_sync(link->report_line_flow(1, 600'000));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "err timer");
  EXPECT_TRUE(server_->requests().empty());
}

struct FailureCase {
  const char* name;
  ScriptedAnswer answer;
  const char* text;  // exact text, or the prefix when it ends in ':'
};

TEST_F(ReporterTest, FailedAnswersGiveTheirTextsAndKeepTheQuota) {
  auto sealed_text = [](std::string plain) {
    ScriptedAnswer answer;
    answer.raw_body = encrypt_for_test(plain);
    return answer;
  };
  const FailureCase cases[] = {
      {"not found", ScriptedAnswer{.status = 404}, "response status:404 Not Found"},
      {"status without phrase", ScriptedAnswer{.status = 599}, "response status:599 <unknown status code>"},
      {"not cipher text", ScriptedAnswer{.raw_body = "not base64!"}, "decode"},
      {"not json", sealed_text("{\"code\":0,"), "json deserialize err"},
      {"trailing bytes", sealed_text("{\"code\":0} x"), "json deserialize err"},
      {"null data", ScriptedAnswer::with_data(nullptr), "response status:0"},
      {"data lacks pflow", ScriptedAnswer::with_data({{"uid", kUid}, {"flow", 1}}, 7), "response status:7"},
      {"fraction in data", ScriptedAnswer::with_data({{"uid", kUid}, {"flow", 1.5}, {"pflow", 1}}, 3),
       "response status:3"},
      {"dropped", ScriptedAnswer{.drop = true}, "network,e:"},
      {"body cut short", ScriptedAnswer{.truncate_body = true}, "get date"},
      {"error status, body cut short", ScriptedAnswer{.status = 503, .truncate_body = true},
       "response status:503 Service Unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_->script(kFlowPath, c.answer);
    auto link = reporter({kUid, 100, 50});
    auto result = run_sync(link->report_line_flow(1, 600'000));
    ASSERT_FALSE(result);
    const std::string text = c.text;
    if (text.ends_with(':') && text != "response status:") {
      EXPECT_TRUE(result.error().text().starts_with(text)) << result.error().text();
      EXPECT_GT(result.error().text().size(), text.size());
    } else {
      EXPECT_EQ(result.error().text(), text);
    }
    EXPECT_EQ(link->remaining_quota().total, 150);
  }
}

TEST_F(ReporterTest, NonZeroCodeWithUsableDataIsASuccess) {
  server_->script(kFlowPath, ScriptedAnswer::with_data({{"uid", kUid}, {"flow", 3}, {"pflow", 4}, {"x", 1}}, 500));
  auto link = reporter({kUid, 100, 50});
  EXPECT_EQ(*run_sync(link->report_line_flow(1, 600'000)), "ok");
  EXPECT_EQ(link->remaining_quota().total, 7);
}

TEST_F(ReporterTest, TraceReportSendsKindAndTextAndYieldsTheAnswerText) {
  server_->script(kTracePath, ScriptedAnswer::with_data("Terminal"));
  device_.app_sign = "sig";
  auto link = reporter({kUid, 100, 50}, server_->url() + "//");
  EXPECT_EQ(*run_sync(link->report_trace(1, "network,e:\"x\"\t\x01")), "Terminal");
  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, kTracePath);  // trailing "/" of the host removed
  EXPECT_EQ(requests[0].plain,
            R"({"uid":4242,"type":1,"data":"network,e:\"x\"\t\u0001","device_info":{"did":"did-1",)"
            R"("host":"pc \"one\"\n","version":"Linux 6","app_version":"1.2.3","app_sign":"sig","platform":"linux"}})");

  server_->script(kTracePath, ScriptedAnswer::with_data(17, 9));
  auto number = run_sync(link->report_trace(1, "x"));
  ASSERT_FALSE(number);
  EXPECT_EQ(number.error().text(), "response status:9");
}

TEST_F(ReporterTest, SlowServiceFailsWithinTheThreeSecondLimit) {
  // A good answer, only late: had the limit not cut the request, the report would
  // succeed. The answer comes far beyond the limit, so that no scheduling delay on a
  // busy machine can let it in before the limit fires.
  auto link = reporter({kUid, 100, 50});
  // A first, prompt report builds the reporter's TLS settings (the trust store is read
  // once), so that the time measured below is the request's alone.
  server_->script(kTracePath, ScriptedAnswer::with_data("Terminal"));
  ASSERT_TRUE(run_sync(link->report_trace(1, "x")));
  auto late = ScriptedAnswer::with_data("Terminal");
  late.delay = 8000ms;
  server_->script(kTracePath, late);
  const auto start = std::chrono::steady_clock::now();
  auto result = run_sync(link->report_trace(1, "x"));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().text().starts_with("network,e:")) << result.error().text();
  EXPECT_GE(took, 2900ms);
  // Cut at the limit, not at the late answer; one second is slack for a loaded scheduler.
  EXPECT_LT(took, 4000ms);
}

TEST_F(ReporterTest, UntrustedOrMisnamedCertificatesAreRefused) {
  for (auto cert : {test::ServerCert::Rogue, test::ServerCert::WrongName}) {
    AccountServer impostor(*pki_, cert);
    impostor.script(kTracePath, ScriptedAnswer::with_data("Terminal"));
    auto link = reporter({kUid, 100, 50}, impostor.url());
    auto result = run_sync(link->report_trace(1, "x"));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().text().starts_with("network,e:tls handshake:")) << result.error().text();
    EXPECT_TRUE(impostor.requests().empty());
  }
}

TEST_F(ReporterTest, ReportsGoThroughTheHttpsProxyUnlessNoProxyNamesTheHost) {
  test::ConnectProxy proxy;
  server_->script(kTracePath, ScriptedAnswer::with_data("fine"));
  ::setenv("HTTPS_PROXY", ("http://user:p%40ss@127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
  auto link = reporter({kUid, 100, 50});
  EXPECT_EQ(*run_sync(link->report_trace(1, "x")), "fine");
  ASSERT_EQ(proxy.targets().size(), 1u);
  EXPECT_EQ(proxy.targets()[0], "localhost:" + std::to_string(server_->port()));
  EXPECT_EQ(proxy.authorizations()[0], "Basic dXNlcjpwQHNz");  // user:p@ss

  ::setenv("NO_PROXY", "example.test,.localhost", 1);
  EXPECT_EQ(*run_sync(link->report_trace(1, "x")), "fine");
  EXPECT_EQ(proxy.targets().size(), 1u);
  EXPECT_EQ(server_->requests().size(), 2u);
}

TEST_F(ReporterTest, WithoutProxyReportsTakeTheEngineDirectPathAndItsResolvers) {
  auto resolver = kelvra::test::FixedResolver::loopback();
  auto dns = std::make_shared<net::DnsContext>(net::DnsContext{resolver, resolver});
  bool have_context = false;
  connect_ = engine_direct_connector([&]() -> std::optional<DirectPath> {
    if (!have_context) return std::nullopt;
    return DirectPath{dns, net::ConnectOpts{}};
  });
  server_->script(kTracePath, ScriptedAnswer::with_data("fine"));
  auto link = reporter({kUid, 100, 50});

  auto early = run_sync(link->report_trace(1, "x"));
  ASSERT_FALSE(early);
  EXPECT_TRUE(early.error().text().starts_with("network,e:")) << early.error().text();

  have_context = true;
  EXPECT_EQ(*run_sync(link->report_trace(1, "x")), "fine");
  EXPECT_EQ(resolver->asked(), std::vector<std::string>{"localhost"});
}

// Answers after `delay` and does not give up when cancelled, as a system name lookup
// (getaddrinfo on a thread of its own) does not.
class StubbornSlowResolver final : public net::HostResolver {
 public:
  explicit StubbornSlowResolver(std::chrono::milliseconds delay) : delay_(delay) {}
  boost::asio::awaitable<Result<std::vector<boost::asio::ip::address>>> lookup_ip(std::string_view) override {
    namespace asio = boost::asio;
    const auto this_executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(this_executor, delay_);
    boost::system::error_code ignored;
    // The wait is not told of a cancellation (the task learns of it at its next wait).
    co_await timer.async_wait(
        asio::bind_cancellation_slot(asio::cancellation_slot(), asio::redirect_error(asio::use_awaitable, ignored)));
    co_return std::vector{asio::ip::make_address("127.0.0.1")};
  }

 private:
  std::chrono::milliseconds delay_;
};

TEST_F(ReporterTest, TheThreeSecondLimitCoversASlowNameLookupAndACancelEndsTheReportAtOnce) {
  namespace asio = boost::asio;
  auto resolver = std::make_shared<StubbornSlowResolver>(5000ms);
  auto dns = std::make_shared<net::DnsContext>(net::DnsContext{resolver, resolver});
  connect_ =
      engine_direct_connector([&]() -> std::optional<DirectPath> { return DirectPath{dns, net::ConnectOpts{}}; });
  server_->script(kTracePath, ScriptedAnswer::with_data("fine"));
  auto link = reporter({kUid, 100, 50});

  // (The times are taken inside: the abandoned lookup keeps the test's I/O context busy
  // until it ends by itself.)
  auto timed = run_sync([&]() -> asio::awaitable<std::pair<Result<std::string>, std::chrono::nanoseconds>> {
    const auto start = std::chrono::steady_clock::now();
    auto reporting = link->report_trace(1, "x");
    auto result = co_await std::move(reporting);
    co_return std::pair{std::move(result), std::chrono::steady_clock::now() - start};
  }());
  ASSERT_FALSE(timed.first);
  EXPECT_TRUE(timed.first.error().text().starts_with("network,e:")) << timed.first.error().text();
  EXPECT_GE(timed.second, 2900ms);
  EXPECT_LT(timed.second, 4000ms);

  // A flow tick aborted by an engine stop does not wait for the lookup either.
  auto cancelled_after = run_sync([&]() -> asio::awaitable<std::chrono::nanoseconds> {
    const auto this_executor = co_await asio::this_coro::executor;
    runtime::TaskHandle report = runtime::spawn(this_executor, link->report_trace(1, "x"));
    asio::steady_timer pause(this_executor, 200ms);
    co_await pause.async_wait(asio::use_awaitable);
    const auto start = std::chrono::steady_clock::now();
    report.abort();
    co_await report.wait();
    co_return std::chrono::steady_clock::now() - start;
  }());
  EXPECT_LT(cancelled_after, 1000ms);
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(ReporterTest, UnreadableTrustAnchorsFailEveryReportWithRequest) {
  ::setenv("KELVRA_ACCOUNT_CA_FILE", (pki_->dir() / "missing.pem").c_str(), 1);
  auto link = reporter({kUid, 100, 50});
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto result = run_sync(link->report_trace(1, "x"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "request");
    ::setenv("KELVRA_ACCOUNT_CA_FILE", pki_->ca.cert.c_str(), 1);  // the first failure is kept
  }
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(ReporterTest, UnusableProxySettingFailsTheReport) {
  ::setenv("https_proxy", "socks5://127.0.0.1:1", 1);
  auto link = reporter({kUid, 100, 50});
  auto result = run_sync(link->report_trace(1, "x"));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().text().starts_with("network,e:bad https proxy setting")) << result.error().text();
}

}  // namespace
}  // namespace kelvra::account
