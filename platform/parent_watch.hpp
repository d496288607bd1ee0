// The service's watch on the program that started it. The kernel's parent-death signal
// is not enough: it is dropped when the service program holds file capabilities or is
// set-user-ID, and it names the direct parent, which a launcher (sudo, pkexec, a
// namespace helper) stands in for. The starting program therefore names itself
// (`--watch-pid PID`) and the service holds a pidfd of it, which becomes readable when
// that process ends, whatever rights either side has.
#pragma once

#include <sys/types.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra::platform {

inline constexpr std::string_view kWatchPidArgument = "--watch-pid";

// The arguments with "--watch-pid PID" taken out (wherever it stands), and the pid.
// Fails on a missing or malformed pid or on the option given twice.
struct WatchArguments {
  std::vector<std::string> rest;  // the program name first, as in argv
  std::optional<pid_t> watch_pid;
};
std::expected<WatchArguments, std::string> take_watch_argument(int argc, const char* const* argv);

// Whether `pid` is the calling process's parent, grandparent or a further ancestor
// (checked up to 16 generations through /proc).
bool is_ancestor(pid_t pid);

class ParentWatch {
 public:
  // Watches `pid`, which must be an ancestor of this process: a pid that is not (its
  // process already ended, or the number was reused) fails with a text that says so.
  static std::expected<ParentWatch, std::string> open(pid_t pid);

  ParentWatch(ParentWatch&& other) noexcept;
  ParentWatch& operator=(ParentWatch&& other) noexcept;
  ~ParentWatch();

  // A descriptor that polls readable once the watched process has ended, or -1 when
  // the kernel has no pidfd (then poll gone() now and then).
  int descriptor() const { return pidfd_; }
  // Whether the watched process has ended.
  bool gone() const;

 private:
  ParentWatch(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
  pid_t pid_ = -1;
  int pidfd_ = -1;
};

}  // namespace kelvra::platform
