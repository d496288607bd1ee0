#include "tests/support/peer_process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace kelvra::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

bool accepts_tcp(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const sockaddr_in addr = loopback(port);
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// The descriptors a started program gets as stdin, stdout and stderr.
struct StdFds {
  int in, out, err;
};

// Forks and runs `path` with `argv` in a new process group. Everything the child
// needs is prepared here, so that it only makes system calls between fork and exec.
// The child dies with the thread that started it, has default signal handling, and
// keeps no descriptor of the test program besides the three it is given.
pid_t spawn(const std::string& path, const std::vector<std::string>& argv, StdFds fds, const std::string& workdir) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) _exit(127);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    if (::dup2(fds.in, STDIN_FILENO) < 0 || ::dup2(fds.out, STDOUT_FILENO) < 0 || ::dup2(fds.err, STDERR_FILENO) < 0)
      _exit(127);
    if (!workdir.empty() && ::chdir(workdir.c_str()) != 0) _exit(127);
    ::close_range(3, ~0U, 0);
    ::execv(path.c_str(), args.data());
    _exit(127);
  }
  if (pid > 0) ::setpgid(pid, pid);  // also here, so that a stop right away reaches the group
  return pid;
}

// Sends `sig` to the program's process group (and to the program, in case it left it).
void signal_group(pid_t pid, int sig) {
  ::kill(-pid, sig);
  ::kill(pid, sig);
}

// Reaps `pid` if it ends within `limit`; its wait status, or nothing.
std::optional<int> reap_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return -1;  // not our child any more
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
}

// Stops the program with SIGTERM, then SIGKILL; its wait status when it could be reaped.
std::optional<int> terminate(pid_t pid, std::chrono::milliseconds grace) {
  signal_group(pid, SIGTERM);
  auto status = reap_within(pid, grace);
  if (!status) {
    signal_group(pid, SIGKILL);
    status = reap_within(pid, 2s);
  }
  ::kill(-pid, SIGKILL);  // whatever it started and left behind in its group
  return status;
}

// Who serves on a port, as seen from a program's network namespace.
enum class PortHolder { Nobody, TheProgram, SomeoneElse };

// The inodes of the sockets that process `pid` holds.
std::set<unsigned long> socket_inodes(pid_t pid) {
  std::set<unsigned long> inodes;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const auto target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (!ec && target.starts_with("socket:[")) inodes.insert(std::stoul(target.substr(8)));
  }
  return inodes;
}

// The inodes of the sockets in /proc/<pid>/net/<table> (tcp, tcp6, udp, udp6) bound to
// local `port`; for TCP only listening ones.
std::vector<unsigned long> sockets_on_port(pid_t pid, const std::string& table, std::uint16_t port) {
  std::vector<unsigned long> inodes;
  std::ifstream in("/proc/" + std::to_string(pid) + "/net/" + table);
  std::string line;
  std::getline(in, line);  // the heading
  const bool tcp = table.starts_with("tcp");
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
    unsigned long inode = 0;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
      continue;
    const auto colon = local.rfind(':');
    if (colon == std::string::npos) continue;
    if (std::stoul(local.substr(colon + 1), nullptr, 16) != port) continue;
    if (tcp && state != "0A") continue;  // 0A: LISTEN
    inodes.push_back(inode);
  }
  return inodes;
}

PortHolder holder_of(pid_t pid, std::uint16_t port, bool udp) {
  std::vector<unsigned long> on_port;
  for (const char* table : udp ? std::array{"udp", "udp6"} : std::array{"tcp", "tcp6"}) {
    const auto found = sockets_on_port(pid, table, port);
    on_port.insert(on_port.end(), found.begin(), found.end());
  }
  if (on_port.empty()) return PortHolder::Nobody;
  // Read after the table: a socket listed there is already among the program's descriptors.
  const auto own = socket_inodes(pid);
  const bool all_own = std::ranges::all_of(on_port, [&](unsigned long inode) { return own.contains(inode); });
  return all_own ? PortHolder::TheProgram : PortHolder::SomeoneElse;
}

// Who serves `what` on `port`: the program only when it holds every socket asked for.
PortHolder holder_of(pid_t pid, std::uint16_t port, Serves what) {
  if (what == Serves::Udp) return holder_of(pid, port, true);
  const auto tcp = holder_of(pid, port, false);
  if (what == Serves::Tcp || tcp == PortHolder::SomeoneElse) return tcp;
  const auto udp = holder_of(pid, port, true);
  if (udp == PortHolder::SomeoneElse) return udp;
  return tcp == PortHolder::TheProgram && udp == PortHolder::TheProgram ? PortHolder::TheProgram : PortHolder::Nobody;
}

}  // namespace

std::optional<std::string> find_program(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos)
    return ::access(name.c_str(), X_OK) == 0 ? std::optional(name) : std::nullopt;
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (dir.empty()) continue;
    const std::string candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

std::uint16_t free_tcp_port() {
  // Some peers (unbound, ss-server -u) serve both on one port, so check both.
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = loopback(0);
    socklen_t len = sizeof addr;
    if (tcp < 0) return 0;
    if (::bind(tcp, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(tcp, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ::close(tcp);
      continue;
    }
    const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const bool udp_free = udp >= 0 && ::bind(udp, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (udp >= 0) ::close(udp);
    ::close(tcp);
    if (udp_free) return ntohs(addr.sin_port);
  }
  return 0;
}

bool wait_for_tcp_port(std::uint16_t port, std::chrono::milliseconds limit, const ChildProcess* server) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (accepts_tcp(port)) return true;
    if (server && !server->running()) return false;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

ChildProcess::ChildProcess(std::vector<std::string> argv, const std::string& workdir) {
  if (argv.empty()) return;
  const auto path = find_program(argv[0]);
  if (!path) return;
  char log_name[] = "/tmp/kelvra-peer-XXXXXX.log";
  const int log = ::mkostemps(log_name, 4, O_CLOEXEC);
  if (log < 0) return;
  log_path_ = log_name;
  const int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_in >= 0) pid_ = spawn(*path, argv, {null_in, log, log}, workdir);
  if (null_in >= 0) ::close(null_in);
  ::close(log);
}

ChildProcess::~ChildProcess() {
  stop();
  if (!log_path_.empty()) ::unlink(log_path_.c_str());
}

bool ChildProcess::running() const {
  if (pid_ <= 0) return false;
  siginfo_t info{};
  // WNOWAIT: look without reaping, so that stop() still owns the reaping.
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
  return info.si_pid == 0;
}

std::string ChildProcess::output() const {
  std::ifstream in(log_path_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool ChildProcess::wait_serving(std::uint16_t port, Serves what, std::chrono::milliseconds limit) const {
  return wait_until([&] { return holder_of(pid_, port, what) == PortHolder::TheProgram || !running(); }, limit) &&
         running();
}

std::optional<std::string> ChildProcess::wait_for_line(const std::string& prefix,
                                                       std::chrono::milliseconds limit) const {
  std::optional<std::string> found;
  wait_until(
      [&] {
        std::istringstream lines(output());
        // Only whole lines: the program may be in the middle of writing the last one.
        for (std::string line; std::getline(lines, line) && !lines.eof();)
          if (line.starts_with(prefix)) found = line;
        return found || !running();
      },
      limit);
  return found;
}

void ChildProcess::stop() {
  if (pid_ <= 0) return;
  terminate(pid_, 1s);
  pid_ = -1;
}

std::expected<PortedPeer, std::string> start_on_free_ports(const ArgvForPorts& argv, const std::vector<Serves>& serves,
                                                           const std::string& workdir) {
  std::string failure;
  for (int attempt = 0; attempt < 5; ++attempt) {
    PortedPeer peer;
    while (peer.ports.size() < serves.size()) {
      const auto port = free_tcp_port();
      if (port == 0) return std::unexpected("no free port");
      if (std::ranges::find(peer.ports, port) == peer.ports.end()) peer.ports.push_back(port);
    }
    const auto args = argv(peer.ports);
    peer.process = std::make_unique<ChildProcess>(args, workdir);
    if (!peer.process->started()) return std::unexpected(args.at(0) + " could not start");
    const auto pid = peer.process->pid();
    std::vector<PortHolder> holders(serves.size(), PortHolder::Nobody);
    const bool settled = wait_until([&] {
      for (std::size_t i = 0; i < serves.size(); ++i)
        if (holders[i] != PortHolder::TheProgram) holders[i] = holder_of(pid, peer.ports[i], serves[i]);
      const auto is = [&](PortHolder wanted) { return [wanted](PortHolder h) { return h == wanted; }; };
      return !peer.process->running() || std::ranges::any_of(holders, is(PortHolder::SomeoneElse)) ||
             std::ranges::all_of(holders, is(PortHolder::TheProgram));
    });
    if (settled && peer.process->running() &&
        std::ranges::all_of(holders, [](PortHolder h) { return h == PortHolder::TheProgram; }))
      return peer;
    peer.process->stop();
    failure = args.at(0) + (settled ? " could not serve on its ports: " : " did not serve in time: ") +
              peer.process->output();
    if (!settled) break;  // slow, not raced: another try would be as slow
  }
  return std::unexpected(failure);
}

RunResult run_program(const std::vector<std::string>& argv, const std::string& input, std::chrono::milliseconds limit) {
  RunResult result;
  if (argv.empty()) return result;
  const auto path = find_program(argv[0]);
  if (!path) return result;
  // A program that stops reading its input must not kill the test program.
  ::signal(SIGPIPE, SIG_IGN);
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) return result;
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    return result;
  }
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]}) ::close(fd);
    return result;
  }
  const pid_t pid = spawn(*path, argv, {in_pipe[0], out_pipe[1], err_pipe[1]}, {});
  for (int fd : {in_pipe[0], out_pipe[1], err_pipe[1]}) ::close(fd);
  int in_fd = in_pipe[1], out_fd = out_pipe[0], err_fd = err_pipe[0];
  if (pid < 0) {
    for (int fd : {in_fd, out_fd, err_fd}) ::close(fd);
    return result;
  }
  ::fcntl(in_fd, F_SETFL, O_NONBLOCK);
  std::size_t written = 0;
  auto close_fd = [](int& fd) {
    ::close(fd);
    fd = -1;
  };
  if (input.empty()) close_fd(in_fd);

  // Feeds the input and collects both outputs side by side, so that a large output
  // cannot block the program while it waits for more input.
  const auto deadline = Clock::now() + limit;
  bool timed_out = false;
  char buf[4096];
  while (out_fd >= 0 || err_fd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= 0ms) {
      timed_out = true;
      break;
    }
    pollfd fds[3];
    nfds_t n = 0;
    for (int fd : {out_fd, err_fd})
      if (fd >= 0) fds[n++] = {fd, POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (::poll(fds, n, static_cast<int>(left.count()) + 1) < 0 && errno != EINTR) break;
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        const ssize_t w = ::write(in_fd, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) close_fd(in_fd);
        continue;
      }
      int& fd = fds[i].fd == out_fd ? out_fd : err_fd;
      std::string& sink = fds[i].fd == out_fd ? result.out : result.err;
      const ssize_t r = ::read(fd, buf, sizeof buf);
      if (r > 0) sink.append(buf, static_cast<std::size_t>(r));
      if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) close_fd(fd);
    }
  }
  for (int* fd : {&in_fd, &out_fd, &err_fd})
    if (*fd >= 0) close_fd(*fd);

  std::optional<int> status;
  if (!timed_out) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    status = reap_within(pid, std::max(left, 0ms));
  }
  if (!status) {
    terminate(pid, 0ms);
    return result;  // status stays -1
  }
  result.status = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  return result;
}

}  // namespace kelvra::test
