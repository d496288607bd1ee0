/*
 * Starts programs with fork and execvp, either left running under an object that stops them or run
 * to their end with stdout captured through a pipe. The port helpers use plain loopback sockets,
 * so a test can pick a port, start a peer on it and wait until it accepts.
 */
#include "tests/support/process.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace kelvra::testing {

namespace {

// The pointers refer into the strings of `argv`, so the caller must keep that vector alive and
// unchanged until execvp; the closing null is how execvp finds the end.
std::vector<char*> c_argv(std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (auto& a : argv) out.push_back(a.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, const std::string& workdir) {
  auto args = c_argv(argv);
  pid_ = ::fork();
  if (pid_ == 0) {
    if (!workdir.empty() && ::chdir(workdir.c_str()) != 0) _exit(127);
    ::setpgid(0, 0);
    ::execvp(args[0], args.data());
    // Reached only if execvp fails. _exit skips the exit handlers and stream buffers copied from
    // the parent.
    _exit(127);
  }
}

ChildProcess::~ChildProcess() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // 50 polls of 20 ms give the program about one second to end before SIGKILL.
  for (int i = 0; i < 50; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

RunResult run_program(const std::vector<std::string>& argv_in) {
  std::vector<std::string> argv = argv_in;
  auto args = c_argv(argv);
  int fds[2];
  if (::pipe(fds) != 0) return {};
  int pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execvp(args[0], args.data());
    _exit(127);
  }
  ::close(fds[1]);
  RunResult result;
  char buf[4096];
  // Reading ends once every write end of the pipe is closed, so the parent had to close its own
  // first.
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) result.out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A program ended by a signal has no exit code and gives -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::uint16_t free_tcp_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 lets the kernel choose; getsockname then tells which number it took.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

bool wait_for_tcp_port(std::uint16_t port, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool have_program(const std::string& name) {
  return run_program({"sh", "-c", "command -v " + name + " >/dev/null"}).status == 0;
}

std::string make_temp_dir() {
  char pattern[] = "/tmp/kelvra-test-XXXXXX";
  const char* dir = ::mkdtemp(pattern);
  return dir ? dir : "/tmp";
}

}  // namespace kelvra::testing
