#include "core/engine/engine_run.hpp"

#include <atomic>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/common/error_kinds.hpp"
#include "core/engine/engine_handle.hpp"
#include "core/runtime/runtime.hpp"
#include "core/runtime/sleep.hpp"

namespace kelvra {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

class RecordingOutput final : public proxy::EngineOutput {
 public:
  asio::awaitable<Status> send_event(proxy::EngineEvent event) override {
    std::lock_guard lock(mutex_);
    texts_.push_back(proxy::event_text(event));
    co_return Status{};
  }
  asio::awaitable<Status> output_ready() override { co_return Status{}; }
  std::vector<std::string> texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }
  int count(const std::string& text) const {
    auto t = texts();
    return static_cast<int>(std::count(t.begin(), t.end(), text));
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
};

// A listener on a fixed loopback port that accepts and drops connections.
class ListenerServer final : public inbound::InboundServer {
 public:
  ListenerServer(tcp::acceptor acceptor, std::atomic<int>& serving)
      : acceptor_(std::move(acceptor)), serving_(serving) {}
  asio::awaitable<Status> run() override {
    ++serving_;
    struct Leave {
      std::atomic<int>& n;
      ~Leave() { --n; }
    } leave{serving_};
    for (;;) {
      boost::system::error_code ec;
      auto socket = co_await acceptor_.async_accept(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return fail(make_error(InboundErrorKind::Io, ec.message()));
    }
  }

 private:
  tcp::acceptor acceptor_;
  std::atomic<int>& serving_;
};

std::uint16_t free_port() {
  asio::io_context io;
  tcp::acceptor a(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();
}

class EngineRunTest : public ::testing::Test {
 protected:
  engine::RunPlan plan(std::chrono::milliseconds build_delay = 0ms) {
    engine::RunPlan p;
    p.output = output_;
    p.started_delay = 100ms;
    p.build = [this, build_delay]() -> asio::awaitable<Result<inbound::BuiltInbounds>> {
      if (build_delay.count() > 0) co_await runtime::sleep_for(build_delay);
      const auto this_executor = co_await asio::this_coro::executor;
      tcp::acceptor acceptor(this_executor);
      boost::system::error_code ec;
      const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port_);
      acceptor.open(endpoint.protocol(), ec);
      acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
      if (!ec) acceptor.bind(endpoint, ec);
      if (!ec) acceptor.listen(1024, ec);
      if (ec) {
        ++bind_failures_;
        co_return fail(make_error(InboundErrorKind::Io, ec.message()));
      }
      inbound::BuiltInbounds built;
      built.socks = std::make_unique<ListenerServer>(std::move(acceptor), serving_);
      co_return built;
    };
    p.flow = [this]() -> asio::awaitable<Status> {
      ++flows_started_;
      co_await runtime::sleep_for(std::chrono::hours(1));
      co_return Status{};
    };
    return p;
  }
  engine::EngineHandle::MainTask main_task(engine::RunPlan p) {
    return [p](engine::RunControl control) { return engine::engine_main_task(std::move(control), p); };
  }
  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 3000ms) {
    for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return done();
  }

  runtime::Runtime runtime_;
  engine::EngineHandle handle_;
  std::shared_ptr<RecordingOutput> output_ = std::make_shared<RecordingOutput>();
  std::uint16_t port_ = free_port();
  std::atomic<int> serving_{0}, bind_failures_{0}, flows_started_{0};
};

TEST_F(EngineRunTest, StartedComesAfterTheDelayAndStopEndsEverything) {
  const auto t0 = std::chrono::steady_clock::now();
  handle_.start(runtime_.executor(), main_task(plan()));
  ASSERT_TRUE(wait_until([&] { return output_->count("Started|") == 1; }));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 100ms);
  EXPECT_EQ(serving_, 1);
  EXPECT_EQ(flows_started_, 1);
  EXPECT_TRUE(handle_.running());
  EXPECT_TRUE(handle_.stop(runtime_.executor()));
  EXPECT_FALSE(handle_.running());
  EXPECT_TRUE(handle_.wait_for_last_run(3s));
  EXPECT_EQ(serving_, 0);
  // The port is free again.
  asio::io_context io;
  EXPECT_NO_THROW(tcp::acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_)));
}

TEST_F(EngineRunTest, FailedBuildSendsTerminalAndNoStarted) {
  asio::io_context io;
  tcp::acceptor squatter(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
  handle_.start(runtime_.executor(), main_task(plan()));
  ASSERT_TRUE(wait_until([&] { return output_->count("Terminal|") == 1; }));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(output_->count("Started|"), 0);
  EXPECT_EQ(flows_started_, 0);
  EXPECT_TRUE(handle_.running());  // ended by itself: the sending end stays
}

TEST_F(EngineRunTest, StopDuringTheBuildStartsNoServerAndNoFlow) {
  handle_.start(runtime_.executor(), main_task(plan(300ms)));
  std::this_thread::sleep_for(50ms);
  handle_.stop(runtime_.executor());
  EXPECT_TRUE(handle_.wait_for_last_run(3s));
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(flows_started_, 0);
  EXPECT_EQ(serving_, 0);
  EXPECT_TRUE(output_->texts().empty());
}

TEST_F(EngineRunTest, AServerThatEndsEndsTheRun) {
  auto p = plan();
  auto build = p.build;
  p.build = [build]() -> asio::awaitable<Result<inbound::BuiltInbounds>> {
    auto built = co_await build();
    if (built) built->socks.reset();  // nothing but a server that fails at once
    struct Failing final : inbound::InboundServer {
      asio::awaitable<Status> run() override { co_return fail(make_error(InboundErrorKind::TunErr, "x")); }
    };
    if (built) built->dns = std::make_unique<Failing>();
    co_return built;
  };
  handle_.start(runtime_.executor(), main_task(p));
  EXPECT_TRUE(handle_.wait_for_last_run(3s));
}

TEST_F(EngineRunTest, RapidStopStartCyclesNeverFailToBind) {
  for (int i = 0; i < 50; ++i) {
    handle_.start(runtime_.executor(), main_task(plan()));
    if (i % 2 == 0) std::this_thread::sleep_for(1ms);
    handle_.stop(runtime_.executor());
  }
  handle_.start(runtime_.executor(), main_task(plan()));
  ASSERT_TRUE(wait_until([&] { return serving_ == 1; }, 10s));
  EXPECT_EQ(bind_failures_, 0);
  handle_.stop(runtime_.executor());
  EXPECT_TRUE(handle_.wait_for_last_run(5s));
  EXPECT_EQ(serving_, 0);
}

}  // namespace
}  // namespace kelvra
