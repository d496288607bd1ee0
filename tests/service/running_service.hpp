// The service program as a user runs it, for tests that probe it from outside: a
// folder with fresh documents and a fresh body key, the program started with its
// documents on standard input, and kelvractl to drive it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/peer_process.hpp"
#include "tests/support/private_file.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelvra::test {

// A folder (mode 0755, removed at the end) with the account folder the environment
// document names, a fresh body key in a file of mode 0600, and the two documents.
class ServiceFolder {
 public:
  ServiceFolder();
  ServiceFolder(const ServiceFolder&) = delete;
  ServiceFolder& operator=(const ServiceFolder&) = delete;

  const std::string& dir() const { return dir_; }
  const std::string& key_path() const { return key_->path(); }
  // What the service reads on standard input: the environment document, a line end,
  // the configuration document.
  const std::string& documents() const { return documents_; }

 private:
  TempDir folder_;  // goes last, with everything in it
  std::string dir_;
  std::unique_ptr<PrivateFile> key_;
  std::string documents_;
};

// kelvra_service started with --stdin; stderr is kept. Killed and reaped when dropped.
class RunningService {
 public:
  // `settings`: further KELVRA_* settings as "NAME=value".
  RunningService(const ServiceFolder& folder, const std::string& pipe, std::vector<std::string> settings = {});
  ~RunningService();
  RunningService(const RunningService&) = delete;
  RunningService& operator=(const RunningService&) = delete;

  pid_t pid() const { return pid_; }
  // What the service printed on stderr so far.
  std::string output() const;
  bool wait_for_output(std::string_view text, std::chrono::milliseconds limit = kReadyLimit) const;
  // The exit code, once the process has ended within `limit`.
  std::optional<int> wait_exit(std::chrono::milliseconds limit = kReadyLimit);
  // Sends `signal` and waits for the exit code.
  std::optional<int> stop(int signal);
  // The resident memory in KiB, or -1.
  long resident_kib() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
  std::string log_path_;
};

// kelvractl against `pipe` with `args`.
test::RunResult kelvractl(const std::string& pipe, const std::vector<std::string>& args,
                          std::chrono::milliseconds limit = kReadyLimit);

// A line document whose link cannot be read, so a start or a latency test fails at once.
inline constexpr const char* kBrokenLineDocument = R"({"id":1,"tag":"broken","type":"normal","settings":"ss://bogus"})";

}  // namespace kelvra::test
