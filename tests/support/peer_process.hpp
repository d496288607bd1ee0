// Peer programs for tests: find them on PATH, start them with fixed arguments
// (no shell), stop them when the test ends, and pick free loopback ports.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvra::test {

// The full path of `name` on PATH, if it is there.
std::optional<std::string> find_program(const std::string& name);

// A loopback TCP port that was free a moment ago (bound with port 0 and released).
std::uint16_t free_loopback_port();

// Waits until something accepts TCP connections on 127.0.0.1:port; false after `timeout_ms`.
bool wait_for_tcp_port(std::uint16_t port, int timeout_ms = 3000);

// A started program, terminated (SIGTERM, then SIGKILL) and reaped on destruction.
class PeerProcess {
 public:
  explicit PeerProcess(const std::vector<std::string>& argv);
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  [[nodiscard]] bool started() const { return pid_ > 0; }
  void stop();

 private:
  pid_t pid_ = -1;
};

// Runs a program to its end, feeding `input` on its standard input; gives its
// standard output, or nothing when it could not run or exited non-zero.
std::optional<std::string> run_program(const std::vector<std::string>& argv, const std::string& input);

}  // namespace kelvra::test
