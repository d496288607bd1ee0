#include "service/pipe_server.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include "core/common/bytes.hpp"
#include "platform/pipe_listener.hpp"
#include "service/pipe_output.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelvra::service {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

class RecordingHandler final : public PipeCommandHandler {
 public:
  asio::awaitable<void> carry_out(AppMsg msg) override {
    std::lock_guard lock(mutex_);
    seen_.push_back(std::move(msg));
    cv_.notify_all();
    co_return;
  }
  std::optional<AppMsg> next(std::chrono::milliseconds within = 3000ms) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, within, [&] { return !seen_.empty(); })) return std::nullopt;
    AppMsg msg = std::move(seen_.front());
    seen_.pop_front();
    return msg;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<AppMsg> seen_;
};

// A blocking client on the service's socket.
class Client {
 public:
  explicit Client(const std::string& path) : socket_(io_) {
    socket_.connect(asio::local::stream_protocol::endpoint(path));
    timeval tv{3, 0};
    setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  // False when the server had closed the connection already (a refused client may find
  // it closed before its first write).
  bool send(const Bytes& bytes) {
    boost::system::error_code ec;
    asio::write(socket_, asio::buffer(bytes), ec);
    return !ec;
  }
  bool send(const AppMsg& msg) { return send(encode_frame(msg).value()); }
  // The next event text, or nothing when the server closed the connection.
  std::optional<std::string> event() {
    std::array<std::uint8_t, 4> header{};
    boost::system::error_code ec;
    asio::read(socket_, asio::buffer(header), ec);
    if (ec) return std::nullopt;
    Bytes payload(frame_payload_length(header));
    asio::read(socket_, asio::buffer(payload), ec);
    if (ec) return std::nullopt;
    auto msg = decode_app_msg(payload);
    if (!msg || !std::holds_alternative<Event>(*msg)) return std::nullopt;
    return std::get<Event>(*msg).text;
  }
  void end_stream() { socket_.shutdown(asio::socket_base::shutdown_send); }
  // True when the server closed the connection (reads end of stream).
  bool closed_by_server() {
    std::uint8_t byte = 0;
    boost::system::error_code ec;
    socket_.read_some(asio::buffer(&byte, 1), ec);
    return ec == asio::error::eof || ec == asio::error::connection_reset;
  }

 private:
  asio::io_context io_;
  asio::local::stream_protocol::socket socket_;
};

class PipeServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_.emplace("kelvra-pipe");
    dir_ = temp_->path();
    chmod(dir_.c_str(), 0755);  // others may reach the socket, as under /run
    path_ = dir_ + "/pipe";
  }
  void start(platform::PipeAccessPolicy access = {}, std::chrono::milliseconds write_stall_limit = 10s,
             std::chrono::milliseconds frame_read_limit = 10s) {
    PipeServerOptions options{path_, std::move(access), 100ms, write_stall_limit, frame_read_limit};
    auto listening = std::make_shared<std::promise<std::string>>();
    options.on_listening = [listening](const std::string& path) { listening->set_value(path); };
    auto listened = listening->get_future();
    asio::co_spawn(asio::make_strand(io_), run_pipe_server(slot_, handler_, std::move(options)), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
    ASSERT_EQ(listened.wait_for(3s), std::future_status::ready);
    EXPECT_EQ(listened.get(), path_);
  }
  void TearDown() override {
    io_.stop();
    if (thread_.joinable()) thread_.join();
    temp_.reset();
  }
  void send_event(proxy::EngineEvent event) {
    asio::co_spawn(io_, output_.send_event(std::move(event)), asio::use_future).get();
  }

  asio::io_context io_;
  std::thread thread_;
  std::optional<kelvra::test::TempDir> temp_;
  std::string dir_, path_;
  std::shared_ptr<ClientSenderSlot> slot_ = std::make_shared<ClientSenderSlot>();
  std::shared_ptr<RecordingHandler> handler_ = std::make_shared<RecordingHandler>();
  PipeOutput output_{slot_};
};

TEST_F(PipeServerTest, CarriesOutCommandsAndWritesEvents) {
  start();
  send_event(proxy::StartedEvent{});  // nobody connected yet: discarded
  Client client(path_);
  client.send(StartProxy{"{\"id\":1}"});
  client.send(SetProxyMode{3});
  ASSERT_EQ(handler_->next(), AppMsg(StartProxy{"{\"id\":1}"}));
  ASSERT_EQ(handler_->next(), AppMsg(SetProxyMode{3}));
  send_event(proxy::FlowEvent{7, 1024, 0});
  send_event(proxy::TerminalEvent{});
  EXPECT_EQ(client.event(), "Flow id:7,rx:1024,tx:0|");
  EXPECT_EQ(client.event(), "Terminal|");
}

TEST_F(PipeServerTest, OneClientAtATimeAndTheNextIsServed) {
  start();
  auto first = std::make_unique<Client>(path_);
  first->send(StopEngine{});
  ASSERT_EQ(handler_->next(), AppMsg(StopEngine{}));
  Client second(path_);
  (void)second.send(StopService{});
  EXPECT_TRUE(second.closed_by_server());
  first.reset();  // the first client leaves; events meanwhile are discarded
  send_event(proxy::TerminalEvent{});
  std::this_thread::sleep_for(300ms);
  Client third(path_);
  third.send(StopService{});
  ASSERT_EQ(handler_->next(), AppMsg(StopService{}));  // the refused client's command never ran
  send_event(proxy::StartedEvent{});
  EXPECT_EQ(third.event(), "Started|");
}

TEST_F(PipeServerTest, MalformedFramesEndTheConnectionAndServingGoesOn) {
  start();
  const struct {
    Bytes frame;
    bool then_end_stream;
  } cases[] = {
      {{0, 0, 0, 0}, false},                    // length 0: no tag
      {{0, 0, 0, 1, 7}, false},                 // tag 7
      {{0x7F, 0xFF, 0xFF, 0xFF}, false},        // length over the limit, refused unread
      {{0, 0, 0, 3, 0, 9, 'a'}, false},         // text longer than the frame
      {{0, 0, 0, 4, 6, 2, 0xC3, 0x28}, false},  // text that is not UTF-8
      {{0, 0, 0, 5, 4}, true},                  // the stream ends inside the frame
  };
  for (const auto& c : cases) {
    Client client(path_);
    client.send(c.frame);
    if (c.then_end_stream) client.end_stream();
    EXPECT_TRUE(client.closed_by_server());
  }
  Client client(path_);
  client.send(Bytes{0, 0, 0, 3, 4, 0xAA, 0xBB});  // a valid message with extra bytes
  ASSERT_EQ(handler_->next(), AppMsg(StopEngine{}));
  EXPECT_FALSE(handler_->next(200ms).has_value());  // no malformed frame reached the handler
}

TEST_F(PipeServerTest, PeerWhoseUidIsNotAllowedIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  start();
  pid_t child = fork();
  if (child == 0) {
    // As nobody: connect, send a command, and report whether the server closed us.
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(2);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path_.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(3);
    const std::uint8_t stop[] = {0, 0, 0, 1, 4};
    (void)!::send(fd, stop, sizeof stop, MSG_NOSIGNAL);  // the server may have closed already
    timeval tv{3, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char byte = 0;
    const ssize_t n = ::read(fd, &byte, 1);
    _exit(n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : 4);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(handler_->next(200ms).has_value());
  Client allowed(path_);  // root: served
  allowed.send(StopEngine{});
  EXPECT_EQ(handler_->next(), AppMsg(StopEngine{}));
}

TEST_F(PipeServerTest, AClientThatTakesNoEventsIsCutOffAndItsSendersReleased) {
  start({}, 300ms);
  Client stuck(path_);
  stuck.send(StopEngine{});
  ASSERT_EQ(handler_->next(), AppMsg(StopEngine{}));
  // Far more than the socket holds; the client reads none of it.
  std::atomic<int> done = 0;
  for (int i = 0; i < 20000; ++i)
    asio::co_spawn(io_, output_.send_event(proxy::PingEvent{std::string(100, 't'), i}),
                   [&](std::exception_ptr, Status) { ++done; });
  for (int i = 0; i < 300 && done < 20000; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(done, 20000);  // released when the stuck client was cut off
  EXPECT_EQ(output_.waiting(), 0u);
  Client next(path_);
  next.send(StopService{});
  EXPECT_EQ(handler_->next(), AppMsg(StopService{}));
}

TEST_F(PipeServerTest, AClientThatStopsHalfwayThroughAFrameIsCutOff) {
  start({}, 10s, 300ms);
  Client quiet(path_);  // connected and silent: kept as long as it likes
  std::this_thread::sleep_for(500ms);
  quiet.send(StopEngine{});
  ASSERT_EQ(handler_->next(), AppMsg(StopEngine{}));
  quiet.send(Bytes{0, 0});  // half a header, then nothing
  EXPECT_TRUE(quiet.closed_by_server());
  Client next(path_);
  next.send(StopService{});
  EXPECT_EQ(handler_->next(), AppMsg(StopService{}));
}

TEST(PipeAccessPolicy, RootListedUidsAndGroup) {
  platform::PipeAccessPolicy policy({1000, 1001}, gid_t{4242});
  EXPECT_TRUE(policy.allows({1, 0, 0}));
  EXPECT_TRUE(policy.allows({1, 1001, 100}));
  EXPECT_TRUE(policy.allows({1, 5000, 4242}));
  EXPECT_FALSE(policy.allows({1, 5000, 100}));
  EXPECT_FALSE(platform::PipeAccessPolicy().allows({1, 1000, 1000}));
}

TEST(PipeAccessPolicy, SettingsThatCannotBeReadAreRefused) {
  setenv("KELVRA_PIPE_ALLOW_UIDS", "1000, 1002", 1);
  auto ok = platform::PipeAccessPolicy::from_settings();
  ASSERT_TRUE(ok.has_value());
  EXPECT_TRUE(ok->allows({1, 1002, 1}));
  setenv("KELVRA_PIPE_ALLOW_UIDS", "1000,bob", 1);
  EXPECT_FALSE(platform::PipeAccessPolicy::from_settings().has_value());
  unsetenv("KELVRA_PIPE_ALLOW_UIDS");
  setenv("KELVRA_PIPE_ALLOW_GROUP", "no-such-group-kelvra", 1);
  EXPECT_FALSE(platform::PipeAccessPolicy::from_settings().has_value());
  unsetenv("KELVRA_PIPE_ALLOW_GROUP");
}

TEST(PipeListener, RefusesADirectoryOthersCanWrite) {
  const kelvra::test::TempDir temp("kelvra-dir");
  const std::string& dir = temp.path();
  chmod(dir.c_str(), 0777);
  asio::io_context io;
  auto listener = platform::PipeListener::open(io.get_executor(), dir + "/pipe");
  EXPECT_FALSE(listener.has_value());
  chmod(dir.c_str(), 0755);
  {
    auto ok = platform::PipeListener::open(io.get_executor(), dir + "/pipe");
    ASSERT_TRUE(ok.has_value());
    auto again = platform::PipeListener::open(io.get_executor(), dir + "/other");
    ASSERT_TRUE(again.has_value());
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/pipe"));  // removed on close
}

TEST(PipeListener, TakesOverASocketOnlyWhenNobodyAnswersOnIt) {
  const kelvra::test::TempDir temp("kelvra-dir");
  const std::string& dir = temp.path();
  const std::string path = dir + "/pipe";
  asio::io_context io;
  {
    auto live = platform::PipeListener::open(io.get_executor(), path);
    ASSERT_TRUE(live.has_value());
    auto second = platform::PipeListener::open(io.get_executor(), path);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), std::errc::address_in_use);
    EXPECT_TRUE(std::filesystem::is_socket(path));
    // Still the first one's: a client reaches it.
    asio::local::stream_protocol::socket client(io);
    boost::system::error_code ec;
    client.connect(asio::local::stream_protocol::endpoint(path), ec);
    EXPECT_FALSE(ec);
  }
  // A socket file nobody serves (its server died) is replaced.
  const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(stale);
  EXPECT_TRUE(platform::PipeListener::open(io.get_executor(), path).has_value());
}

// A sink over a client queue that nobody empties.
struct FullQueue {
  explicit FullQueue(std::size_t max_waiting = kMaxWaitingEvents) : output(slot, max_waiting) {
    slot->install(queue);
    for (int i = 0; i < static_cast<int>(kClientQueueCapacity); ++i) send(proxy::PingEvent{"fill", i});
    settle();
  }
  void send(proxy::EngineEvent event) {
    asio::co_spawn(io, output.send_event(std::move(event)), [this](std::exception_ptr, Status) { ++done; });
  }
  void settle() {
    io.run_for(30ms);
    io.restart();
  }
  std::vector<std::string> take_all() {
    std::vector<std::string> texts;
    while (queue->try_receive(
        [&](boost::system::error_code, AppMsg msg) { texts.push_back(std::get<Event>(msg).text); })) {
    }
    return texts;
  }

  asio::io_context io;
  std::shared_ptr<ClientSenderSlot> slot = std::make_shared<ClientSenderSlot>();
  std::shared_ptr<ClientQueue> queue = std::make_shared<ClientQueue>(io, kClientQueueCapacity);
  PipeOutput output;
  int done = 0;
};

TEST(PipeOutput, FullQueueMakesSendersWaitUntilTheClientLeaves) {
  FullQueue full;
  EXPECT_EQ(full.done, 10);
  full.send(proxy::PingEvent{"t", 11});
  full.settle();
  EXPECT_EQ(full.done, 10);           // the 11th waits for room
  release_client_queue(*full.queue);  // the client leaves
  full.settle();
  EXPECT_EQ(full.done, 11);
  EXPECT_EQ(full.output.waiting(), 0u);
}

TEST(ClientQueue, ReleasingItFailsTheSendersThatWaitForRoom) {
  asio::io_context io;
  ClientQueue queue(io, 1);
  ASSERT_TRUE(queue.try_send(boost::system::error_code{}, AppMsg(StopEngine{})));
  std::optional<boost::system::error_code> outcome;
  queue.async_send(boost::system::error_code{}, AppMsg(StopService{}),
                   [&](boost::system::error_code ec) { outcome = ec; });
  io.poll();
  release_client_queue(queue);
  io.run();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(*outcome) << "a send whose message was discarded reported success";
  EXPECT_FALSE(queue.try_send(boost::system::error_code{}, AppMsg(StopEngine{})));
}

TEST(PipeOutput, TheFlowTickNeverWaitsOnAClientThatDoesNotRead) {
  FullQueue full;
  full.send(proxy::FlowEvent{7, 1, 2});
  full.send(proxy::SyncEvent{1, 2, 3});
  full.send(proxy::TerminalEvent{});
  full.settle();
  EXPECT_EQ(full.done, 13);              // all three sends completed at once
  EXPECT_EQ(full.output.waiting(), 1u);  // Terminal waits aside for room; Flow and Sync are dropped
  auto texts = full.take_all();
  full.settle();
  auto rest = full.take_all();
  texts.insert(texts.end(), rest.begin(), rest.end());
  ASSERT_EQ(texts.size(), 11u);
  EXPECT_EQ(texts.back(), "Terminal|");
  EXPECT_EQ(full.output.waiting(), 0u);
}

TEST(PipeOutput, SendersWaitingForRoomAreBounded) {
  FullQueue full(3);
  for (int i = 0; i < 5; ++i) full.send(proxy::PingEvent{"wait", i});
  full.settle();
  EXPECT_EQ(full.output.waiting(), 3u);
  EXPECT_EQ(full.done, 12);  // the two beyond the bound were dropped at once
  release_client_queue(*full.queue);
  full.settle();
  EXPECT_EQ(full.done, 15);
  EXPECT_EQ(full.output.waiting(), 0u);
}

}  // namespace
}  // namespace kelvra::service
