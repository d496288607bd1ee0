// Peer programs for tests (ss-server, openssl, unbound, curl, ...): found on PATH,
// started with fixed arguments (no shell) on free loopback ports, and always stopped.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvra::test {

// The full path of `name` on PATH (or `name` itself when it names a path), if it is there.
std::optional<std::string> find_program(const std::string& name);
inline bool have_program(const std::string& name) { return find_program(name).has_value(); }

// A loopback port that was free for TCP and for UDP a moment ago.
std::uint16_t free_tcp_port();

class ChildProcess;

// Waits until something accepts TCP connections on 127.0.0.1:port. False after
// `limit`, or as soon as `server` (when given) has exited.
bool wait_for_tcp_port(std::uint16_t port, std::chrono::milliseconds limit = std::chrono::seconds(5),
                       const ChildProcess* server = nullptr);

// A program started in the background in its own process group, stdin from
// /dev/null, stdout and stderr into a log file. Dropping it (or stop()) sends
// SIGTERM to the group and SIGKILL a second later. It is killed as well when the
// thread that started it ends (so when the test program dies). Not started (started() false) when the program is not on
// PATH.
class ChildProcess {
 public:
  explicit ChildProcess(std::vector<std::string> argv, const std::string& workdir = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  [[nodiscard]] bool started() const { return pid_ > 0; }
  // Started and not yet exited.
  [[nodiscard]] bool running() const;
  [[nodiscard]] int pid() const { return pid_; }
  // What the program printed so far (for failure messages).
  [[nodiscard]] std::string output() const;
  // Stops the program and reaps it; returns within about three seconds.
  void stop();

 private:
  int pid_ = -1;
  std::string log_path_;
};

// Runs a program to its end with `input` on its stdin. A program still running
// after `limit` is killed (status -1).
struct RunResult {
  int status = -1;  // exit status; -1 when it could not run, was killed or timed out
  std::string out;
  std::string err;
  [[nodiscard]] bool ok() const { return status == 0; }
};
RunResult run_program(const std::vector<std::string>& argv, const std::string& input = {},
                      std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace kelvra::test
