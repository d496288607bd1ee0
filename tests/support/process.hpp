// Child processes for tests: peers such as ss-server, curl or python3.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvra::testing {

// A program started in the background; stopped (SIGTERM, then SIGKILL) when dropped.
class ChildProcess {
 public:
  explicit ChildProcess(std::vector<std::string> argv, const std::string& workdir = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
};

// Runs a program to its end; returns its exit status and what it printed on stdout.
struct RunResult {
  int status = -1;
  std::string out;
};
RunResult run_program(const std::vector<std::string>& argv);

// A TCP port on 127.0.0.1 that was free a moment ago.
std::uint16_t free_tcp_port();
// Waits until something accepts on 127.0.0.1:port.
bool wait_for_tcp_port(std::uint16_t port, std::chrono::milliseconds limit = std::chrono::seconds(5));
// True when the program is on PATH.
bool have_program(const std::string& name);
// A fresh temporary folder, removed when the process ends is not promised.
std::string make_temp_dir();

}  // namespace kelvra::testing
