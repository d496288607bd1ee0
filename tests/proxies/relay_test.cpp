// The relay between a client connection and its outbound stream, over real loopback
// sockets: the test holds the far end of each side with plain blocking sockets.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>

#include "core/net/tcp_stream.hpp"
#include "core/proxy/relay.hpp"

namespace kelvra {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// A connected pair: the engine's socket on `context`, and the test's blocking descriptor.
struct SocketPair {
  tcp::socket engine;
  int far = -1;
};

SocketPair connected_pair(asio::io_context& context) {
  tcp::acceptor acceptor(context, {asio::ip::address_v4::loopback(), 0});
  tcp::socket far(context);
  far.connect(acceptor.local_endpoint());
  tcp::socket engine = acceptor.accept();
  return {std::move(engine), far.release()};
}

void send_all(int fd, const std::string& bytes) {
  for (std::size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// Everything `fd` receives until its end of stream (or an error).
std::string read_to_end(int fd) {
  std::string got;
  std::vector<char> buffer(64 * 1024);
  for (ssize_t n; (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;)
    got.append(buffer.data(), static_cast<std::size_t>(n));
  return got;
}

// relay_tcp between a client connection and a direct outbound on a worker thread. `app`
// is the client program's end, `origin` the far end of the outbound connection.
class RelayTest : public ::testing::Test {
 protected:
  RelayTest() {
    SocketPair client = connected_pair(context_);
    SocketPair outbound = connected_pair(context_);
    app = client.far;
    origin = outbound.far;
    auto client_stream = std::make_shared<net::TcpStream>(std::move(client.engine));
    proxy::AutoProxyStream direct{std::make_unique<net::TcpStream>(std::move(outbound.engine)), false};
    auto relaying = [](std::shared_ptr<net::TcpStream> stream, proxy::AutoProxyStream to) -> asio::awaitable<Status> {
      co_return co_await proxy::relay_tcp(*stream, std::move(to));
    };
    asio::co_spawn(
        context_, relaying(client_stream, std::move(direct)),
        asio::bind_cancellation_slot(cancel_.slot(), [this](std::exception_ptr, Status) { ended_.set_value(); }));
    worker_ = std::thread([this] { context_.run(); });
  }
  ~RelayTest() override {
    ::shutdown(app, SHUT_RDWR);
    ::shutdown(origin, SHUT_RDWR);
    ended.wait_for(5s);
    work_.reset();
    context_.stop();
    worker_.join();
    ::close(app);
    ::close(origin);
  }

  bool relay_ends_within(std::chrono::seconds limit) { return ended.wait_for(limit) == std::future_status::ready; }
  void cancel_relay() {
    asio::post(context_, [this] { cancel_.emit(asio::cancellation_type::terminal); });
  }

  int app = -1;
  int origin = -1;

 private:
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(context_);
  asio::cancellation_signal cancel_;
  std::promise<void> ended_;
  std::thread worker_;

 public:
  std::shared_future<void> ended = ended_.get_future().share();
};

TEST_F(RelayTest, OneSidesEndHalfClosesTheOtherAndTheOtherDirectionGoesOn) {
  send_all(app, "request");
  ::shutdown(app, SHUT_WR);
  EXPECT_EQ(read_to_end(origin), "request");  // the client's end reached the origin
  EXPECT_FALSE(relay_ends_within(0s));
  send_all(origin, "answer after the client's end");
  ::shutdown(origin, SHUT_WR);
  EXPECT_EQ(read_to_end(app), "answer after the client's end");
  EXPECT_TRUE(relay_ends_within(5s));
}

// The origin echoes while the client writes far more than the socket buffers hold: a
// relay that served one direction at a time would stall, blocked writing to an origin
// that is itself blocked writing the echo back.
TEST_F(RelayTest, BothDirectionsMoveAtOnce) {
  const std::string upload(24u << 20, 'u');
  auto echo = std::async(std::launch::async, [fd = origin] {
    std::vector<char> buffer(64 * 1024);
    std::size_t echoed = 0;
    for (ssize_t n; (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0; echoed += static_cast<std::size_t>(n))
      send_all(fd, std::string(buffer.data(), static_cast<std::size_t>(n)));
    ::shutdown(fd, SHUT_WR);
    return echoed;
  });
  auto writer = std::async(std::launch::async, [fd = app, &upload] {
    send_all(fd, upload);
    ::shutdown(fd, SHUT_WR);
  });
  auto back = std::async(std::launch::async, [fd = app] { return read_to_end(fd).size(); });
  const bool moved = back.wait_for(30s) == std::future_status::ready;
  if (!moved) {  // unblock the peers before failing
    ::shutdown(app, SHUT_RDWR);
    ::shutdown(origin, SHUT_RDWR);
  }
  ASSERT_TRUE(moved) << "the relay stalled";
  EXPECT_EQ(back.get(), upload.size());
  EXPECT_EQ(echo.get(), upload.size());
  EXPECT_TRUE(relay_ends_within(5s));
}

TEST_F(RelayTest, AFailingDirectionEndsTheIdleOne) {
  send_all(app, "hello");
  std::string got(5, '\0');
  ASSERT_EQ(::recv(origin, got.data(), got.size(), MSG_WAITALL), 5);
  // The origin resets its connection; the client side sits idle with nothing to send.
  linger reset{1, 0};
  ::setsockopt(origin, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(origin);
  origin = -1;
  EXPECT_TRUE(relay_ends_within(5s));
  EXPECT_EQ(read_to_end(app), "");  // the client's connection is closed, nothing forged
}

TEST_F(RelayTest, CancellingTheRelayEndsBothIdleDirections) {
  send_all(app, "x");
  std::string got(1, '\0');
  ASSERT_EQ(::recv(origin, got.data(), 1, MSG_WAITALL), 1);
  EXPECT_FALSE(relay_ends_within(0s));
  cancel_relay();
  EXPECT_TRUE(relay_ends_within(5s));
}

// A context destroyed while its relays wait (no cancellation first) frees them: both
// connections are closed, not left open for the life of the process.
TEST(RelayShutdown, DestroyingTheContextClosesAWaitingRelaysConnections) {
  auto context = std::make_unique<asio::io_context>();
  SocketPair client = connected_pair(*context);
  SocketPair outbound = connected_pair(*context);
  auto relaying = [](net::TcpStream stream, proxy::AutoProxyStream to) -> asio::awaitable<Status> {
    co_return co_await proxy::relay_tcp(stream, std::move(to));
  };
  asio::co_spawn(*context,
                 relaying(net::TcpStream(std::move(client.engine)),
                          proxy::AutoProxyStream{std::make_unique<net::TcpStream>(std::move(outbound.engine)), false}),
                 asio::detached);
  context->run_for(50ms);
  ASSERT_FALSE(context->stopped());  // the relay waits on both connections
  context.reset();
  for (int far : {client.far, outbound.far}) {
    timeval limit{2, 0};
    ::setsockopt(far, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char byte = 0;
    EXPECT_EQ(::recv(far, &byte, 1, 0), 0) << "the connection was left open";
    ::close(far);
  }
}

}  // namespace
}  // namespace kelvra
