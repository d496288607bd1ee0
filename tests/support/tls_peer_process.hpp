// A peer program for a test (openssl s_server, ss-server, ...): started with fixed
// arguments (no shell), listening on a free loopback port, always stopped with the
// object.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvra::tlstest {

// A TCP port on 127.0.0.1 that was free a moment ago.
std::uint16_t free_loopback_port();

// True when `program` is found on PATH.
bool program_on_path(const std::string& program);

class ListeningPeer {
 public:
  // Starts `argv` (argv[0] looked up on PATH) with its output sent to a log file, then
  // waits until something accepts TCP connections on 127.0.0.1:`port` (bounded by
  // `ready_within`). `ready()` tells whether that happened.
  ListeningPeer(std::vector<std::string> argv, std::uint16_t port,
              std::chrono::milliseconds ready_within = std::chrono::seconds(5));
  ~ListeningPeer();
  ListeningPeer(const ListeningPeer&) = delete;
  ListeningPeer& operator=(const ListeningPeer&) = delete;

  bool ready() const { return ready_; }
  std::uint16_t port() const { return port_; }
  // What the program printed so far (for failure messages).
  std::string output() const;

 private:
  int pid_ = -1;
  std::uint16_t port_;
  bool ready_ = false;
  std::string log_path_;
};

}  // namespace kelvra::tlstest
