// Group pings asked for again and again (frames of 300 lines, through the engine's own
// entry): the probes in flight stay within the queue's bound, the ones the queue cannot
// take are answered at once as failed, every line gets exactly one answer, and the
// descriptors are back where they were once the flood has drained.
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

#include "core/engine/engine_control.hpp"
#include "core/engine/engine_state.hpp"
#include "tests/proxies/line_fixture.hpp"
#include "tests/proxies/scripted_origin.hpp"

namespace kelvra::test {
namespace {

using namespace std::chrono_literals;

class PingAnswers final : public proxy::EngineOutput {
 public:
  boost::asio::awaitable<Status> send_event(proxy::EngineEvent event) override {
    if (auto* ping = std::get_if<proxy::PingEvent>(&event)) {
      std::lock_guard lock(mutex_);
      ++answers_[ping->tag];
      delays_.push_back(ping->delay);
      changed_.notify_all();
    }
    co_return Status{};
  }
  boost::asio::awaitable<Status> output_ready() override { co_return Status{}; }

  // Waits until `enough` holds for the delays so far; false after the limit.
  bool wait_until(const std::function<bool(const std::vector<std::int32_t>&)>& enough, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return enough(delays_); });
  }
  std::map<std::string, int> answers() {
    std::lock_guard lock(mutex_);
    return answers_;
  }
  std::vector<std::int32_t> delays() {
    std::lock_guard lock(mutex_);
    return delays_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, int> answers_;
  std::vector<std::int32_t> delays_;
};

std::size_t count_of(const std::vector<std::int32_t>& delays, std::int32_t delay) {
  return static_cast<std::size_t>(std::count(delays.begin(), delays.end(), delay));
}

// Installs a context and an output in the engine's state for one test.
class EngineScope {
 public:
  EngineScope(std::shared_ptr<routing::AppContext> context, std::shared_ptr<proxy::EngineOutput> output) {
    std::unique_lock lock(engine::engine_state().lock);
    auto& state = engine::engine_state().state;
    saved_context_ = std::exchange(state.context, std::move(context));
    saved_output_ = std::exchange(state.output, std::move(output));
  }
  ~EngineScope() {
    std::unique_lock lock(engine::engine_state().lock);
    auto& state = engine::engine_state().state;
    state.context = std::move(saved_context_);
    state.output = std::move(saved_output_);
  }

 private:
  std::shared_ptr<routing::AppContext> saved_context_;
  std::shared_ptr<proxy::EngineOutput> saved_output_;
};

TEST(PingFlood, ProbesStayWithinTheBoundAndEveryLineIsAnswered) {
  if (!have_program("ss-server")) GTEST_SKIP() << "needs ss-server";
  const std::uint16_t ss_port = free_tcp_port();
  ChildProcess ss({"ss-server", "-s", "127.0.0.1", "-p", std::to_string(ss_port), "-k", "flood", "-m", "aes-256-gcm"});
  ASSERT_TRUE(wait_for_tcp_port(ss_port, 30s, &ss));

  // The probe origin holds every answer until released, so the first probes stay in
  // flight while the frames arrive.
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  std::size_t holding = 0, most = 0;
  auto release = [&] {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  };
  ScriptedOrigin origin([&](OriginConnection& c, int) {
    if (c.read_head().empty()) return;
    {
      std::unique_lock lock(mutex);
      most = std::max(most, ++holding);
      changed.notify_all();
      changed.wait(lock, [&] { return released; });
      --holding;
    }
    c.write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  });
  struct ReleaseAtExit {
    std::function<void()> release;
    ~ReleaseAtExit() { release(); }
  } release_at_exit{release};

  ::setenv("KELVRA_PROBE_HOST", "127.0.0.1", 1);
  ::setenv("KELVRA_PROBE_PORT", std::to_string(origin.port()).c_str(), 1);
  // userinfo: base64("aes-256-gcm:flood")
  const std::string link = "ss://YWVzLTI1Ni1nY206Zmxvb2Q@127.0.0.1:" + std::to_string(ss_port);
  {
    // Every worker makes its own descriptors on first use: a few probes to a closed port
    // first, one call per worker.
    auto warm_up = std::make_shared<PingAnswers>();
    EngineScope scope(make_test_context(kModeAllDirect), warm_up);
    const std::string closed = "ss://YWVzLTI1Ni1nY206Zmxvb2Q@127.0.0.1:" + std::to_string(free_tcp_port());
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(engine::ping_outbounds({{i, "warm-up", closed + "#w", "normal"}}));
    ASSERT_TRUE(warm_up->wait_until([](const auto& delays) { return delays.size() == 8; }, 30s));
  }
  auto output = std::make_shared<PingAnswers>();
  EngineScope scope(make_test_context(kModeAllDirect), output);
  const int baseline = open_descriptor_count();

  constexpr std::size_t kFrames = 4, kLines = 300, kAll = kFrames * kLines;
  constexpr std::size_t kTaken = proxy::ProbeQueue::kInFlight + proxy::ProbeQueue::kWaiting;
  static_assert(kAll > kTaken);
  for (std::size_t frame = 0; frame < kFrames; ++frame) {
    std::vector<config::Outbound> lines;
    for (std::size_t i = 0; i < kLines; ++i) {
      const std::string tag = "f" + std::to_string(frame) + "-" + std::to_string(i);
      lines.push_back({static_cast<std::int64_t>(i), tag, link + "#" + tag, "normal"});
    }
    ASSERT_TRUE(engine::ping_outbounds(std::move(lines)));
  }

  // What the queue could not take is answered at once; the origin sees the bound reached.
  EXPECT_TRUE(output->wait_until([&](const auto& delays) { return count_of(delays, -1) >= kAll - kTaken; }, 30s));
  {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, 30s, [&] { return holding >= proxy::ProbeQueue::kInFlight; }));
  }
  release();
  EXPECT_TRUE(output->wait_until([&](const auto& delays) { return delays.size() >= kAll; }, 120s));

  {
    std::lock_guard lock(mutex);
    EXPECT_LE(most, proxy::ProbeQueue::kInFlight);
  }
  const auto delays = output->delays();
  EXPECT_EQ(delays.size(), kAll);
  EXPECT_EQ(count_of(delays, -1), kAll - kTaken);
  const auto answered = std::count_if(delays.begin(), delays.end(), [](std::int32_t d) { return d > 0; });
  EXPECT_EQ(static_cast<std::size_t>(answered), kTaken);
  const auto answers = output->answers();
  EXPECT_EQ(answers.size(), kAll);
  for (const auto& [tag, times] : answers) EXPECT_EQ(times, 1) << tag;

  // The probes' sockets are all closed once the last answer is in.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (open_descriptor_count() > baseline && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  EXPECT_LE(open_descriptor_count(), baseline);
  ::unsetenv("KELVRA_PROBE_HOST");
  ::unsetenv("KELVRA_PROBE_PORT");
}

}  // namespace
}  // namespace kelvra::test
