// Runs through start_engine and stop_engine with real sockets: stopping a run ends
// every connection its listeners accepted (SOCKS5 and HTTP CONNECT tunnels), and at
// debug level a refused connection's end is logged with its reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "core/common/bytes.hpp"
#include "core/common/diagnostic_log.hpp"
#include "core/engine/engine_control.hpp"
#include "core/engine/engine_handle.hpp"
#include "core/engine/engine_state.hpp"
#include "core/routing/context.hpp"
#include "core/rules/rule_file.hpp"
#include "tests/support/blocking_client.hpp"
#include "tests/support/peer_process.hpp"
#include "tests/support/test_context.hpp"
#include "tests/support/tls_echo_server.hpp"

namespace kelvra {
namespace {

using namespace std::chrono_literals;
using test::BlockingClient;

// Keeps the events of a run as text, in order of arrival, so that a test thread can wait for one
// while the engine sends from its own threads. mutex_ guards texts_.
class RecordingOutput final : public proxy::EngineOutput {
 public:
  boost::asio::awaitable<Status> send_event(proxy::EngineEvent event) override {
    {
      std::lock_guard lock(mutex_);
      texts_.push_back(proxy::event_text(event));
    }
    // The inner block has released the mutex by now, so a woken waiter can take it straight away.
    changed_.notify_all();
    co_return Status{};
  }
  boost::asio::awaitable<Status> output_ready() override { co_return Status{}; }
  // Compares whole texts and also accepts one recorded before the call. After a restart on the
  // same output, an old "Started|" would match unless clear() came first.
  bool wait_for(const std::string& text, std::chrono::milliseconds limit = test::kReadyLimit) {
    return wait_for_first({text}, limit) == text;
  }
  // The first of `texts` that has come, waiting up to `limit` for one; empty when none came.
  std::string wait_for_first(const std::vector<std::string>& texts, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    std::string found;
    changed_.wait_for(lock, limit, [&] {
      // The outer search runs over the recorded events, so the earliest event wins and the order
      // of `texts` does not matter. With "Started|" and then "Terminal|" recorded, the result is
      // "Started|", even if the run is already over.
      const auto it = std::find_first_of(texts_.begin(), texts_.end(), texts.begin(), texts.end());
      if (it != texts_.end()) found = *it;
      return !found.empty();
    });
    return found;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    texts_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> texts_;
};

// Quota left and nothing to report.
class QuietAccountLink final : public account::FlowHandler {
 public:
  account::RemainingQuota remaining_quota() const override { return {100, 100}; }
  account::QuotaSync charge_usage(std::int64_t) const override { return {1, 100, 0}; }
  boost::asio::awaitable<Result<std::string>> report_line_flow(std::int64_t, std::int64_t) override {
    co_return std::string("not need");
  }
  boost::asio::awaitable<Result<std::string>> report_trace(std::int32_t, std::string) override {
    co_return std::string("ok");
  }
};

// Installs a set-up's context, output and account link for one test and puts back
// what it found.
class EngineSetupScope {
 public:
  // All three parts change under one lock, so code that reads the state under it never sees a new
  // context beside an old output or account link. Make the scope before starting a run.
  EngineSetupScope(std::shared_ptr<routing::AppContext> context, std::shared_ptr<proxy::EngineOutput> output,
                   std::shared_ptr<account::FlowHandler> flow) {
    std::unique_lock lock(engine::engine_state().lock);
    auto& state = engine::engine_state().state;
    saved_context_ = std::exchange(state.context, std::move(context));
    saved_output_ = std::exchange(state.output, std::move(output));
    saved_flow_ = std::exchange(state.flow, std::move(flow));
  }
  // Stops the run first, so that one left going by a failed ASSERT does not carry on with the next
  // test's set-up. The lock is taken after the wait; holding it during the wait could block a run
  // that needs the state in order to end.
  ~EngineSetupScope() {
    (void)engine::stop_engine_and_wait(5s);
    std::unique_lock lock(engine::engine_state().lock);
    auto& state = engine::engine_state().state;
    state.context = std::move(saved_context_);
    state.output = std::move(saved_output_);
    state.flow = std::move(saved_flow_);
  }

 private:
  std::shared_ptr<routing::AppContext> saved_context_;
  std::shared_ptr<proxy::EngineOutput> saved_output_;
  std::shared_ptr<account::FlowHandler> saved_flow_;
};

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Starts a run with the inbounds `make(ports)` gives for `count` free loopback ports and
// waits until it has started. A port that a parallel test takes in between ends the run
// before it starts ("Terminal|" without "Started|"): then it starts again on fresh ports.
// The ports, or nothing when no run started.
std::optional<std::vector<std::uint16_t>> start_on_free_ports(
    RecordingOutput& output, std::size_t count,
    const std::function<std::vector<inbound::Inbound>(const std::vector<std::uint16_t>&)>& make) {
  // Five attempts at most. Only a run that began and then ended before "Started|" is tried again;
  // a refused start or a wait that times out gives up at once.
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::vector<std::uint16_t> ports;
    // The same free port may be offered twice, since nothing holds it in between. Duplicates are
    // dropped because the inbounds cannot share a port.
    while (ports.size() < count) {
      const auto port = test::free_tcp_port();
      if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
    }
    // Without this, the "Terminal|" of a failed attempt would be taken for the outcome of the next
    // one.
    output.clear();
    // The destinations in these tests go direct or are refused, so no server has to listen at the
    // line's address.
    config::Outbound line{1, "line", "ss://aes-256-gcm:secret@127.0.0.1:9", "normal"};
    if (!engine::start_engine(make(ports), std::move(line))) return std::nullopt;
    const auto first = output.wait_for_first({"Started|", "Terminal|"}, test::kReadyLimit);
    if (first == "Started|") return ports;
    // "Terminal|" came first: the old run must be completely over before the loop starts another.
    if (first.empty() || !engine::engine_handle().wait_for_last_run(test::kReadyLimit)) return std::nullopt;
  }
  return std::nullopt;
}

// Each tunnel echoes a text before the stop, which proves that it worked. Silence and a closed
// socket afterwards can then be put down to the stop and not to a tunnel that was never open.
TEST(EngineStop, TunnelsOpenedBeforeTheStopCarryNothingAfterIt) {
  test::EchoServer echo;
  auto output = std::make_shared<RecordingOutput>();
  // Proxy mode 2: without rules every destination goes direct, to the echo server.
  EngineSetupScope scope(test::make_test_context(2), output, std::make_shared<QuietAccountLink>());

  const auto ports = start_on_free_ports(*output, 2, [](const std::vector<std::uint16_t>& p) {
    return std::vector<inbound::Inbound>{{"socks", "127.0.0.1", std::nullopt, p[0], 1},
                                         {"http", "127.0.0.1", std::nullopt, p[1], 1}};
  });
  ASSERT_TRUE(ports);
  const std::uint16_t socks_port = (*ports)[0];
  const std::uint16_t http_port = (*ports)[1];

  const std::uint16_t port = echo.port();
  BlockingClient via_socks(socks_port);
  // SOCKS5 greeting: version 5, one method offered, method 0 (no authentication). The answer {5,
  // 0} accepts it.
  via_socks.send(Bytes{5, 1, 0});
  ASSERT_EQ(via_socks.receive(2), (Bytes{5, 0}));
  // CONNECT request: version 5, command 1, a reserved 0, address type 1 (IPv4), four address
  // bytes, then the port with its high byte first. Port 8080 would be sent as 31, 144.
  via_socks.send(
      Bytes{5, 1, 0, 1, 127, 0, 0, 1, static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port)});
  // With an IPv4 address the reply has 4 + 4 + 2 = 10 bytes, and its second byte is 0 on success.
  const auto reply = via_socks.receive(10);
  ASSERT_EQ(reply.size(), 10u);
  ASSERT_EQ(reply[1], 0) << "CONNECT refused";
  via_socks.send("through socks");
  ASSERT_EQ(via_socks.receive(13), bytes_of("through socks"));

  BlockingClient via_http(http_port);
  const std::string authority = "127.0.0.1:" + std::to_string(port);
  // The empty line ends the request head. After the 200 answer the same socket carries plain
  // tunnel bytes, as the SOCKS one does after its reply.
  via_http.send("CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n");
  const auto head = via_http.receive_once();
  ASSERT_TRUE(std::string(head.begin(), head.end()).starts_with("HTTP/1.1 200"))
      << std::string(head.begin(), head.end());
  via_http.send("through http");
  ASSERT_EQ(via_http.receive(12), bytes_of("through http"));

  ASSERT_TRUE(engine::stop_engine());
  // The event and the end of the run are awaited separately, so the checks below look at sockets
  // of a run that is over.
  ASSERT_TRUE(output->wait_for("Terminal|"));
  ASSERT_TRUE(engine::engine_handle().wait_for_last_run(test::kReadyLimit));

  // Both tunnels are closed by the engine, and nothing sent now comes back.
  EXPECT_TRUE(via_socks.closed_by_peer());
  EXPECT_TRUE(via_http.closed_by_peer());
  for (auto* client : {&via_socks, &via_http}) {
    try {
      client->send("late");
    } catch (const std::runtime_error&) {
      // the closed connection may refuse it outright
    }
    // Allows half a second for a late echo; an empty result means that none of the four bytes came
    // back.
    EXPECT_TRUE(client->receive(4, 500ms).empty());
  }
}

TEST(EngineDiagnostics, AtDebugLevelARefusedConnectionSaysWhyItEnded) {
  std::mutex mutex;
  std::vector<std::string> lines;
  // The sink refers to locals of this test and can be called from engine threads. That is why it
  // locks, and why it is taken out again before those locals go.
  diagnostic::set_sink([&](std::string_view line) {
    std::lock_guard lock(mutex);
    lines.emplace_back(line);
  });
  diagnostic::set_configured_level("debug");
  {
    // `scope` lives in this inner block so that its destructor stops the run and waits for it
    // while the sink is still in place. The line about the connection's end can then be caught
    // before the search below.
    auto output = std::make_shared<RecordingOutput>();
    auto context = test::make_test_context(1);
    rules::RuleTables tables;
    ASSERT_TRUE(rules::add_rule_line(tables, "IP-CIDR,127.0.0.2/32,REJECT"));
    // The rules are added first, then the tables are frozen and moved into the set the context
    // uses.
    tables.freeze();
    context->rules = std::make_shared<rules::RuleSet>(std::move(tables), std::nullopt);
    EngineSetupScope scope(context, output, std::make_shared<QuietAccountLink>());
    const auto ports = start_on_free_ports(*output, 1, [](const std::vector<std::uint16_t>& p) {
      return std::vector<inbound::Inbound>{{"socks", "127.0.0.1", std::nullopt, p[0], 1}};
    });
    ASSERT_TRUE(ports);
    const std::uint16_t socks_port = (*ports)[0];

    BlockingClient client(socks_port);
    client.send(Bytes{5, 1, 0, 5, 1, 0, 1, 127, 0, 0, 2, 0, 80});
    // A refusal may show as a closed connection or as reply bytes. Both will do, since this test
    // is about the log.
    EXPECT_TRUE(client.closed_by_peer() || !client.receive(12).empty());
  }
  diagnostic::set_sink(nullptr);
  diagnostic::set_configured_level("warn");
  std::lock_guard lock(mutex);
  const bool said_why = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find(" DEBUG connection: ended: ") != std::string::npos && line.find("block") != std::string::npos;
  });
  EXPECT_TRUE(said_why) << ::testing::PrintToString(lines);
  // "secret" is the password in the line's link, and it must not reach the log even at debug
  // level.
  for (const auto& line : lines) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

// With the log at info, a connection says where it went and why, then how it ended; one
// the rules refuse says so in one line; at warn nothing of the kind is written.
TEST(EngineDiagnostics, AtInfoLevelEachConnectionSaysWhereItWentAndHowItEnded) {
  std::mutex mutex;
  std::vector<std::string> lines;
  diagnostic::set_sink([&](std::string_view line) {
    std::lock_guard lock(mutex);
    lines.emplace_back(line);
  });
  test::EchoServer echo;
  const std::uint16_t port = echo.port();
  const std::string target = "127.0.0.1:" + std::to_string(port);
  // Opens one SOCKS connection to 127.0.0.<last_octet> on the echo server's port and exchanges a
  // text if the tunnel opens. The client is closed on return, which ends the tunnel and lets its
  // closing line be logged.
  auto connect_through = [&](std::uint16_t socks_port, std::uint8_t last_octet) {
    BlockingClient client(socks_port);
    client.send(Bytes{5, 1, 0, 5, 1, 0, 1, 127, 0, 0, last_octet, static_cast<std::uint8_t>(port >> 8),
                      static_cast<std::uint8_t>(port)});
    const auto reply = client.receive(12);
    // Twelve bytes are the 2-byte greeting answer plus the 10-byte CONNECT reply, so index 3 is
    // the reply code: 2 + 1. A refused connection fails this test and sends nothing.
    if (reply.size() == 12 && reply[3] == 0) {
      client.send("through socks");
      EXPECT_EQ(client.receive(13), bytes_of("through socks"));
    }
  };
  // Both rounds write to the same `lines`, so the count at the end would show anything that the
  // warn round added.
  for (const char* level : {"info", "warn"}) {
    diagnostic::set_configured_level(level);
    const std::uint16_t socks_port = test::free_tcp_port();
    auto output = std::make_shared<RecordingOutput>();
    auto context = test::make_test_context(1);
    rules::RuleTables tables;
    // The two addresses differ in their last octet alone, so connect_through(…, 1) meets the
    // direct rule and connect_through(…, 2) the refusing one.
    ASSERT_TRUE(rules::add_rule_line(tables, "IP-CIDR,127.0.0.1/32,DIRECT"));
    ASSERT_TRUE(rules::add_rule_line(tables, "IP-CIDR,127.0.0.2/32,REJECT"));
    tables.freeze();
    context->rules = std::make_shared<rules::RuleSet>(std::move(tables), std::nullopt);
    EngineSetupScope scope(context, output, std::make_shared<QuietAccountLink>());
    config::Outbound line{1, "line", "ss://aes-256-gcm:secret@127.0.0.1:9", "normal"};
    ASSERT_TRUE(engine::start_engine({{"socks", "127.0.0.1", std::nullopt, socks_port, 1}}, std::move(line)));
    ASSERT_TRUE(output->wait_for("Started|", 5s));
    connect_through(socks_port, 1);
    connect_through(socks_port, 2);
    ASSERT_TRUE(engine::stop_engine());
    ASSERT_TRUE(output->wait_for("Terminal|", 5s));
    // The run has to be over before the loop changes the level; otherwise a late info line of the
    // first round could be dropped at warn.
    ASSERT_TRUE(engine::engine_handle().wait_for_last_run(5s));
  }
  diagnostic::set_sink(nullptr);
  diagnostic::set_configured_level("warn");

  std::lock_guard lock(mutex);
  // Gives the first line that contains `part`, or lines.end(), which has to be ruled out before
  // the result is dereferenced. It reads `lines` under the lock taken above.
  auto find = [&](const std::string& part) {
    return std::find_if(lines.begin(), lines.end(),
                        [&](const std::string& l) { return l.find(part) != std::string::npos; });
  };
  const auto placed = find(" -> " + target + ", Direct: a rule, mode 1, via direct");
  ASSERT_NE(placed, lines.end()) << ::testing::PrintToString(lines);
  EXPECT_NE(placed->find(" INFO connection: #"), std::string::npos) << *placed;
  EXPECT_NE(placed->find(" socks 127.0.0.1:"), std::string::npos) << *placed;
  // Cuts from '#' up to the next space, so "#12 socks ..." gives "#12". Keeping the '#' stops the
  // search for connection 2 from matching "#12 ended".
  const std::string id = placed->substr(placed->find('#'), placed->find(' ', placed->find('#')) - placed->find('#'));
  // "through socks" is 13 bytes and comes back once, so both directions count 13; the SOCKS
  // handshake is not included.
  const auto ended = find(id + " ended: 13 B up, 13 B down, ");
  ASSERT_NE(ended, lines.end()) << ::testing::PrintToString(lines);
  // The refused connection has this single line. With the placed and ended lines of the direct one
  // it makes the three that are counted next.
  EXPECT_NE(find("connection: not placed: 127.0.0.2:" + std::to_string(port) + ", Reject: a rule, mode 1: block"),
            lines.end())
      << ::testing::PrintToString(lines);
  // Two connections at info, none at warn.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find(" connection: ") != std::string::npos; }),
            3)
      << ::testing::PrintToString(lines);
}

}  // namespace
}  // namespace kelvra
