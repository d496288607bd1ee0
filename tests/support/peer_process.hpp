// Peer programs for tests (ss-server, openssl, unbound, curl, ...): found on PATH,
// started with fixed arguments (no shell) on free loopback ports, waited for until they
// serve, and always stopped.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ready_limit.hpp"

namespace kelvra::test {

// The full path of `name` on PATH (or `name` itself when it names a path), if it is there.
std::optional<std::string> find_program(const std::string& name);
inline bool have_program(const std::string& name) { return find_program(name).has_value(); }

// A loopback port that was free for TCP and for UDP a moment ago. Anyone may take it
// before the test uses it: hand it to a program through start_on_free_ports, or to an
// in-process server that tries another one when its bind fails.
std::uint16_t free_tcp_port();

class ChildProcess;

// Waits until something accepts TCP connections on 127.0.0.1:port. False after
// `limit`, or as soon as `server` (when given) has exited.
bool wait_for_tcp_port(std::uint16_t port, std::chrono::milliseconds limit = kReadyLimit,
                       const ChildProcess* server = nullptr);

// What a program serves on one port: TCP (a listening socket), UDP (a bound socket), or
// both on the same number (ss-server -u, unbound).
enum class Serves { Tcp, Udp, TcpAndUdp };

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
  // True once the program itself serves on `port` in its own network namespace (it holds
  // the listening socket, so a program of someone else on the same port does not count).
  // False when it exits first or after `limit`.
  [[nodiscard]] bool wait_serving(std::uint16_t port, Serves what = Serves::Tcp,
                                  std::chrono::milliseconds limit = kReadyLimit) const;
  // The first line of its output that starts with `prefix` (for a program that names
  // the port it chose); nothing when it exits first or after `limit`.
  [[nodiscard]] std::optional<std::string> wait_for_line(const std::string& prefix,
                                                         std::chrono::milliseconds limit = kReadyLimit) const;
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
// A program serving on ports chosen for it.
struct PortedPeer {
  std::unique_ptr<ChildProcess> process;
  std::vector<std::uint16_t> ports;  // in the order asked for
  [[nodiscard]] std::uint16_t port(std::size_t i = 0) const { return ports.at(i); }
};

// The program's arguments for the ports chosen for it.
using ArgvForPorts = std::function<std::vector<std::string>(const std::vector<std::uint16_t>& ports)>;

// Starts `argv(ports)` with one free loopback port for each entry of `serves` and waits
// until the program itself serves on all of them. A port that a parallel test takes
// between the choice and the program's bind makes the program fail to bind and end (or
// leaves the port served by someone else): then it starts again on fresh ports. The
// error names the program and holds its last output.
std::expected<PortedPeer, std::string> start_on_free_ports(const ArgvForPorts& argv,
                                                           const std::vector<Serves>& serves = {Serves::Tcp},
                                                           const std::string& workdir = {});

RunResult run_program(const std::vector<std::string>& argv, const std::string& input = {},
                      std::chrono::milliseconds limit = kReadyLimit);

}  // namespace kelvra::test
