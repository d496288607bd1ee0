/*
 * Takes the watched pid off the command line, checks that it belongs to an ancestor and then tells
 * when that process has ended. ParentWatch::open() prefers a pidfd, which stays tied to one
 * process even if its number is reused; where the kernel lacks that call, pidfd_ is -1 and gone()
 * repeats the ancestor walk through /proc instead. A ParentWatch owns its pidfd, and a move hands
 * it over.
 */
#include "platform/parent_watch.hpp"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

namespace kelvra::platform {

namespace {

constexpr int kAncestorGenerations = 16;

std::optional<pid_t> parse_pid(std::string_view text) {
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  // The whole text must be one positive number: "12x", "0" and an empty text are refused.
  if (error != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
  return pid;
}

// The parent of `pid` from /proc/<pid>/stat (the field after the command name, which
// may itself hold spaces and parentheses), or nothing once the process is gone.
std::optional<pid_t> parent_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::stringstream text;
  text << stat.rdbuf();
  const std::string line = text.str();
  // The last parenthesis ends the name: in "42 (a) b) S 7" the fields read after it are state S
  // and parent 7.
  const auto close = line.rfind(')');
  if (close == std::string::npos || close + 4 > line.size()) return std::nullopt;
  std::istringstream fields(line.substr(close + 2));
  std::string state;
  long parent = -1;
  if (!(fields >> state >> parent) || parent < 0) return std::nullopt;
  return static_cast<pid_t>(parent);
}

}  // namespace

std::expected<WatchArguments, std::string> take_watch_argument(int argc, const char* const* argv) {
  WatchArguments result;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (i == 0 || arg != kWatchPidArgument) {
      result.rest.emplace_back(arg);
      continue;
    }
    if (result.watch_pid) return std::unexpected(std::string(kWatchPidArgument) + " is given twice");
    if (i + 1 >= argc) return std::unexpected(std::string(kWatchPidArgument) + " needs a process id");
    const auto pid = parse_pid(argv[++i]);
    if (!pid) return std::unexpected(std::string(kWatchPidArgument) + " needs a process id, not \"" + argv[i] + "\"");
    result.watch_pid = *pid;
  }
  return result;
}

// Begins at the parent, so the process's own pid is no match. A parent of 0 ends the walk at the
// top of the tree, and a process that vanishes midway ends it with false.
bool is_ancestor(pid_t pid) {
  pid_t current = ::getppid();
  for (int generation = 0; generation < kAncestorGenerations && current > 0; ++generation) {
    if (current == pid) return true;
    const auto parent = parent_of(current);
    if (!parent) return false;
    current = *parent;
  }
  return false;
}

std::expected<ParentWatch, std::string> ParentWatch::open(pid_t pid) {
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  const int pidfd = fd >= 0 ? static_cast<int>(fd) : -1;
  // ENOSYS alone is let through, as the sign of a kernel without pidfds; other failures, such as a
  // pid that no longer exists, are reported.
  if (pidfd < 0 && errno != ENOSYS) {
    const std::string reason = std::strerror(errno);
    return std::unexpected("the process " + std::to_string(pid) + " that started the service: " + reason);
  }
  // Checked after the pidfd was taken: a process that is an ancestor now was alive
  // when the pidfd was opened, so the pidfd cannot name a later process of that number.
  if (!is_ancestor(pid)) {
    if (pidfd >= 0) ::close(pidfd);
    return std::unexpected("the process " + std::to_string(pid) + " that started the service is gone");
  }
  return ParentWatch(pid, pidfd);
}

ParentWatch::ParentWatch(ParentWatch&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pidfd_(std::exchange(other.pidfd_, -1)) {}

ParentWatch& ParentWatch::operator=(ParentWatch&& other) noexcept {
  if (this != &other) {
    if (pidfd_ >= 0) ::close(pidfd_);
    // The moved-from object is left with -1, so its destructor closes nothing.
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
  }
  return *this;
}

ParentWatch::~ParentWatch() {
  if (pidfd_ >= 0) ::close(pidfd_);
}

bool ParentWatch::gone() const {
  if (pidfd_ < 0) return !is_ancestor(pid_);
  pollfd entry{pidfd_, POLLIN, 0};
  // The timeout of 0 makes this a check that does not block.
  return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLIN | POLLHUP)) != 0;
}

}  // namespace kelvra::platform
