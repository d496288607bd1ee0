// The service program probed from outside, as a user or another local program would.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "service/app_msg.hpp"
#include "tests/service/running_service.hpp"
#include "tests/support/account_server.hpp"

namespace kelvra::test {
namespace {

using namespace std::chrono_literals;

std::string service_program() { return KELVRA_BINARY_DIR "/service/kelvra_service"; }

// lstat looks at the path itself, not at what a link points to. A path that cannot be examined
// gives 0; comparing two results tells whether the file was replaced.
ino_t inode_of(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// True once the process `pid` is held by a stop signal, within `limit`.
bool stopped_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The state letter follows the name in parentheses, and the name may itself hold a ')', so the
    // search runs from the end. In "812 (kelvra_service) T 1" the last ')' is at 19 and the 'T' at
    // 21.
    const auto after_name = text.rfind(')');
    if (after_name != std::string::npos && after_name + 2 < text.size() && text[after_name + 2] == 'T') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A raw client of the pipe that sends what it is given and reads nothing.
class SilentClient {
 public:
  explicit SilentClient(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // At most one byte less than the field is copied, and the zeroed address supplies the
    // terminator. A longer path would be cut short.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~SilentClient() { ::close(fd_); }
  bool connected() const { return connected_; }
  bool send(const service::AppMsg& msg) {
    auto frame = service::encode_frame(msg);
    if (!frame) return false;
    std::size_t sent = 0;
    while (sent < frame->size()) {
      // A stream socket may take only part of a frame, so the loop goes on from `sent`.
      // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
      // the test program.
      const ssize_t n = ::send(fd_, frame->data() + sent, frame->size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  // True once the service has closed the connection, within `limit`.
  bool closed_by_service(std::chrono::milliseconds limit) const {
    // POLLIN is not asked for, so events waiting unread do not wake the poll; POLLHUP is reported
    // without being asked for.
    pollfd p{fd_, POLLRDHUP, 0};
    return ::poll(&p, 1, static_cast<int>(limit.count())) > 0 && (p.revents & (POLLRDHUP | POLLHUP)) != 0;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// Each test gets its own folder, key and pipe path. Services are locals of the test body, so they
// are killed before folder_ is removed.
class RunningServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root (the engine's set-up reads the default interface)";
    pipe_ = folder_.dir() + "/run/pipe";
  }
  std::unique_ptr<RunningService> start(std::vector<std::string> settings = {}) {
    auto service = std::make_unique<RunningService>(folder_, pipe_, std::move(settings));
    // Waiting for this line lets a test connect as soon as start() returns. A failure is recorded
    // with the log, but the service is still handed back.
    EXPECT_TRUE(service->wait_for_output("serving " + pipe_)) << service->output();
    return service;
  }

  ServiceFolder folder_;
  std::string pipe_;
};

TEST(TestSecrets, AreFilesOfMode0600ThatGoWithTheTest) {
  install_test_body_key();
  struct stat st{};
  const char* key = std::getenv("KELVRA_BODY_KEY_FILE");
  ASSERT_NE(key, nullptr);
  ASSERT_EQ(::stat(key, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << key;

  std::string path;
  {
    PrivateFile secret("a secret");
    path = secret.path();
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A forked child that ends leaves it to its maker.
    const pid_t child = ::fork();
    // std::exit, unlike _exit, runs exit handlers and static destructors, so any cleanup
    // registered there gets its chance to remove the file in the child. Destructors of locals such
    // as `secret` do not run.
    if (child == 0) std::exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(std::filesystem::exists(path));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(ServiceDocumentsAsArguments, AreRefusedWithAMessageNamingTheWaysIn) {
  const auto refused = test::run_program({service_program(), "SECRET-ENVIRONMENT", "{}"}, {}, 10s);
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("--env-file FILE --config-file FILE"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--stdin"), std::string::npos);
  EXPECT_NE(refused.err.find("0600"), std::string::npos);
  // The first argument carries this marker, so finding it would mean that the refusal repeats a
  // document's text.
  EXPECT_EQ(refused.err.find("SECRET"), std::string::npos);
  EXPECT_EQ(test::run_program({service_program()}, {}, 10s).status, 2);
}

TEST_F(RunningServiceTest, DocumentsOnStandardInputAndTheSocketGoesWithTheServiceOnSigterm) {
  auto service = start();
  ASSERT_TRUE(std::filesystem::is_socket(pipe_));
  EXPECT_EQ(service->stop(SIGTERM), 0);
  // symlink_status does not follow links, so even a dangling link left at the path would count as
  // existing.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(pipe_))) << service->output();
}

TEST_F(RunningServiceTest, TheSocketGoesWithTheServiceOnStopService) {
  auto service = start();
  EXPECT_TRUE(kelvractl(pipe_, {"stop-service"}).ok());
  // No signal is sent here: the exit code 0 has to come from the command alone.
  EXPECT_EQ(service->wait_exit(), 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(pipe_)));
}

TEST_F(RunningServiceTest, ASecondServiceLeavesALiveSocketAloneAndSaysSo) {
  auto first = start();
  const ino_t socket = inode_of(pipe_);
  // Built directly rather than through start(), which would wait for a "serving" line that must
  // not appear here.
  RunningService second(folder_, pipe_);
  EXPECT_EQ(second.wait_exit(), 1);
  EXPECT_NE(second.output().find("another service answers on " + pipe_), std::string::npos) << second.output();
  EXPECT_EQ(second.output().find("serving"), std::string::npos);
  // An unchanged inode shows that the second service did not unlink the socket and bind a new one
  // at the same path.
  EXPECT_EQ(inode_of(pipe_), socket);
  // The first still serves its socket.
  const auto stopped = kelvractl(pipe_, {"stop-service"});
  EXPECT_TRUE(stopped.ok()) << stopped.err;
  EXPECT_EQ(first->wait_exit(), 0);
}

TEST_F(RunningServiceTest, AStaleSocketIsReplaced) {
  auto crashed = start();
  // This tests that an exit code came back at all, not its value, which is 137 for SIGKILL.
  ASSERT_TRUE(crashed->stop(SIGKILL));  // leaves its socket behind
  ASSERT_TRUE(std::filesystem::is_socket(pipe_));
  auto service = start();
  EXPECT_TRUE(kelvractl(pipe_, {"--until", "Terminal", "--timeout", "10", "stop"}).ok());
  EXPECT_EQ(service->stop(SIGTERM), 0);
}

TEST_F(RunningServiceTest, KelvractlFailsWhenTheServiceClosedTheConnectionUnread) {
  auto service = start();
  // A service that ends with the command unread: held still while kelvractl connects
  // and writes, then killed.
  ASSERT_EQ(::kill(service->pid(), SIGSTOP), 0);
  // kill() returns before the stop has to have taken effect, so the state is awaited; otherwise
  // the service might still read the command. The kernel can complete a connection and buffer its
  // bytes while the service stands still.
  ASSERT_TRUE(stopped_within(service->pid(), 2s));
  // The async policy runs kelvractl on another thread, leaving this one free to kill the service
  // while the command is pending.
  auto pending = std::async(std::launch::async, [&] { return kelvractl(pipe_, {"set-mode", "1"}); });
  std::this_thread::sleep_for(1s);  // kelvractl has connected and written by then, even on a loaded machine
  ASSERT_EQ(::kill(service->pid(), SIGKILL), 0);
  const auto unread = pending.get();
  EXPECT_EQ(unread.status, 1) << unread.err;
  EXPECT_NE(unread.err.find("did not read the command"), std::string::npos) << unread.err;
}

TEST_F(RunningServiceTest, KelvractlFailsWhenTheServiceRefusedIt) {
  auto service = start();
  SilentClient served(pipe_);  // while it is served, every other client is closed at once
  ASSERT_TRUE(served.connected());
  ASSERT_TRUE(served.send(service::StopEngine{}));
  // Gives the service time to take up the first client before kelvractl connects.
  std::this_thread::sleep_for(200ms);
  const auto refused = kelvractl(pipe_, {"set-mode", "1"});
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_FALSE(refused.err.empty());
}

TEST_F(RunningServiceTest, AFifoInPlaceOfTheFailureLogNeitherBlocksNorIsWritten) {
  const std::string log_dir = folder_.dir() + "/log";
  ASSERT_EQ(::mkdir(log_dir.c_str(), 0700), 0);
  // Opening a FIFO for writing normally blocks until a reader comes, and none does here. A service
  // that opened it that way would hang and miss the commands that follow. The folder is the one
  // RunningService passes as KELVRA_LOG_DIR, and the FIFO must be there before the service starts.
  ASSERT_EQ(::mkfifo((log_dir + "/kelvra.log").c_str(), 0600), 0);
  auto service = start();
  test::RunResult failed_start = test::run_program(
      {KELVRA_BINARY_DIR "/tools/kelvractl", "--pipe", pipe_, "start-tun", "-"}, kBrokenLineDocument, 10s);
  // The line is broken, yet kelvractl succeeds: its status tells of the command's delivery, not of
  // the start's result.
  EXPECT_TRUE(failed_start.ok()) << failed_start.err;
  // The pipe goes on serving: the next command is read and carried out.
  const auto stopped = kelvractl(pipe_, {"--until", "Terminal", "--timeout", "5", "stop"}, 10s);
  EXPECT_TRUE(stopped.ok()) << stopped.status << " " << stopped.err << stopped.out;
  EXPECT_TRUE(std::filesystem::is_fifo(log_dir + "/kelvra.log"));

  // A regular log file gets the line.
  std::filesystem::remove(log_dir + "/kelvra.log");
  // The service was not restarted, so the regular file can only appear if the log is opened by its
  // path after the FIFO was removed.
  EXPECT_TRUE(test::run_program({KELVRA_BINARY_DIR "/tools/kelvractl", "--pipe", pipe_, "start-tun", "-"},
                                kBrokenLineDocument, 10s)
                  .ok());
  EXPECT_TRUE(kelvractl(pipe_, {"--until", "Terminal", "--timeout", "5", "stop"}, 10s).ok());
  EXPECT_TRUE(std::filesystem::is_regular_file(log_dir + "/kelvra.log"));
  EXPECT_EQ(service->stop(SIGTERM), 0);
}

TEST_F(RunningServiceTest, AClientThatReadsNoEventsIsCutOffAndWhatWaitsForItStaysBounded) {
  auto service = start();
  [[maybe_unused]] const long resident_before = service->resident_kib();
  // Each latency test of lines that cannot be read yields one event per line at once.
  std::string lines;
  for (int i = 0; i < 300; ++i) {
    // The separator goes between lines only, so 300 lines have 299 of them.
    if (i) lines += '|';
    lines += R"({"id":1,"tag":"line-)" + std::to_string(i) + std::string(200, 'x') +
             R"(","type":"normal","settings":"ss://bogus"})";
  }
  SilentClient stuck(pipe_);
  ASSERT_TRUE(stuck.connected());
  // Sixty requests of 300 lines ask for 18,000 events and come to about 4.8 MB. That is far more
  // than a socket buffer normally holds, so the service has to go on reading commands while its
  // own events find no reader.
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(stuck.send(service::PingOutbounds{lines}));
  // Leaves time for events to pile up before memory is measured; measuring at once could miss the
  // growth.
  std::this_thread::sleep_for(2s);
  [[maybe_unused]] const long resident_during = service->resident_kib();
#if !defined(__SANITIZE_ADDRESS__)  // the address sanitizer keeps freed memory in quarantine
  // Both figures are in KiB, so the allowed growth is 64 MiB.
  EXPECT_LT(resident_during - resident_before, 64 * 1024)
      << "KiB before " << resident_before << ", during " << resident_during;
#endif
  // The service gives up on the client, and the next one is served at once.
  EXPECT_TRUE(stuck.closed_by_service(20s));
  // Only one client is served at a time, so this succeeds only after the stuck one has been
  // dropped.
  EXPECT_TRUE(kelvractl(pipe_, {"--until", "Terminal", "--timeout", "5", "stop"}, 10s).ok());
  EXPECT_EQ(service->stop(SIGTERM), 0);
}

}  // namespace
}  // namespace kelvra::test
