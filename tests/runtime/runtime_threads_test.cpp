/*
 * Runs the real worker threads and checks three guarantees: four distinct workers serve the
 * executor, dropping a task handle promptly destroys the task and its socket, and first_of has
 * released the losers' resources by the time it returns. Tasks report to the test thread through
 * promises and a condition variable. The waits on them have a limit of five seconds, so a broken
 * guarantee shows as a failure and not as a hang.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include <poll.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/runtime/first_of.hpp"
#include "core/runtime/runtime.hpp"
#include "core/runtime/task.hpp"

namespace kelvra {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

TEST(RuntimeThreads, FourDistinctWorkers) {
  std::mutex mutex;
  std::condition_variable all_in;
  std::set<std::thread::id> seen;
  runtime::Runtime runtime;  // joined before the state its jobs use goes
  // Each job holds its thread until four jobs run at once, so four threads must serve them.
  for (int i = 0; i < 4; ++i) {
    asio::post(runtime.executor(), [&] {
      std::unique_lock lock(mutex);
      // Waiting releases the mutex, so the next job can enter. A blocked thread cannot take a
      // second job, so four ids need four threads.
      seen.insert(std::this_thread::get_id());
      all_in.notify_all();
      all_in.wait_for(lock, 5s, [&] { return seen.size() == 4; });
    });
  }
  // Declared after runtime and so released before runtime is joined; a job still in its wait needs
  // this mutex to return.
  std::unique_lock lock(mutex);
  ASSERT_TRUE(all_in.wait_for(lock, 5s, [&] { return seen.size() == 4; }));
  auto workers = runtime.worker_ids();
  EXPECT_EQ(std::set<std::thread::id>(workers.begin(), workers.end()), seen);
  EXPECT_FALSE(seen.contains(std::this_thread::get_id()));
}

// Signals a promise when the scope ends, however it ends.
struct OnUnwind {
  // May fire once per promise, since a second set_value would throw out of a destructor.
  std::promise<void>& done;
  ~OnUnwind() { done.set_value(); }
};

TEST(RuntimeThreads, DroppedHandleAbortsSocketReadAndClosesIt) {
  runtime::Runtime runtime;
  // Port 0 lets the system pick a free port, which local_endpoint() then reports.
  tcp::acceptor acceptor(runtime.context(), tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  const auto endpoint = acceptor.local_endpoint();

  std::promise<void> reading, unwound;
  auto serve = [&]() -> asio::awaitable<void> {
    // Declared before the socket and so destroyed after it: when the promise fires, the socket is
    // already closed.
    OnUnwind mark{unwound};
    tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
    reading.set_value();
    std::array<char, 16> buffer{};
    co_await socket.async_read_some(asio::buffer(buffer), asio::use_awaitable);
    ADD_FAILURE() << "the read returned instead of being aborted";
  };

  // The peer uses blocking calls only, so its context is never run.
  asio::io_context peer_context;
  tcp::socket peer(peer_context);
  auto handle = std::make_unique<runtime::TaskHandle>(runtime::spawn(runtime.executor(), serve()));
  peer.connect(endpoint);
  ASSERT_EQ(reading.get_future().wait_for(5s), std::future_status::ready);

  auto unwound_future = unwound.get_future();
  const auto dropped_at = std::chrono::steady_clock::now();
  // The peer sends nothing, so the read is still pending here and only the drop can end the task.
  handle.reset();
  ASSERT_EQ(unwound_future.wait_for(5s), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - dropped_at, 50ms);

  // The task's socket was closed as its frame unwound: the peer reads the end.
  pollfd fd{peer.native_handle(), POLLIN, 0};
  // The poll limits the wait, so the blocking read below cannot hang if the socket was left open.
  // As no data was sent, readable here means closed.
  ASSERT_EQ(::poll(&fd, 1, 5000), 1);
  std::array<char, 16> buffer{};
  boost::system::error_code ec;
  peer.read_some(asio::buffer(buffer), ec);
  EXPECT_EQ(ec, asio::error::eof);
}

TEST(RuntimeThreads, FirstOfReleasesTheOthersPortsBeforeReturning) {
  runtime::Runtime runtime;
  // Find a free port, then let a branch hold it in a listener without SO_REUSEADDR.
  tcp::endpoint endpoint;
  {
    // The probe closes at the end of this block, which frees the port for hold_port.
    tcp::acceptor probe(runtime.context(), tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    endpoint = probe.local_endpoint();
  }
  std::promise<Status> rebind;
  auto run = [&]() -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    // The coroutine reads its captures through the lambda object, so the lambda is a named local
    // that outlives the co_await on first_of.
    auto hold_port = [&]() -> asio::awaitable<Status> {
      // Opening by protocol sets no address reuse, unlike the constructor that takes an endpoint.
      // Nobody connects, so this branch stays in its accept and holds the port.
      tcp::acceptor listener(executor, endpoint.protocol());
      listener.bind(endpoint);
      listener.listen();
      co_await listener.async_accept(asio::use_awaitable);
      co_return fail(io_other("accepted"));
    };
    // Ends after 20 ms and wins; it is pushed second, hence index 1.
    auto end_soon = [&]() -> asio::awaitable<Status> {
      asio::steady_timer timer(executor, 20ms);
      co_await timer.async_wait(asio::use_awaitable);
      co_return Status{};
    };
    std::vector<asio::awaitable<Status>> tasks;
    tasks.push_back(hold_port());
    tasks.push_back(end_soon());
    runtime::FirstOutcome outcome = co_await runtime::first_of(std::move(tasks));
    EXPECT_EQ(outcome.index, 1u);
    // Binds the same port, again without address reuse. This fails if the losing branch's listener
    // is still open when first_of returns.
    tcp::acceptor again(executor, endpoint.protocol());
    boost::system::error_code ec;
    again.bind(endpoint, ec);
    rebind.set_value(ec ? Status(fail(io_error_from(ec))) : Status{});
  };
  // The handle must stay alive until the result is in, because dropping it would abort the task.
  auto handle = runtime::spawn(runtime.executor(), run());
  auto result = rebind.get_future();
  ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
  auto status = result.get();
  EXPECT_TRUE(status) << status.error().text();
}

}  // namespace
}  // namespace kelvra
