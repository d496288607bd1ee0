// Two network namespaces of the test's own, joined by a veth pair with fixed MAC
// addresses and no link to the host namespace (root only):
//
//   client  veth0 192.0.2.1/24, default route via 192.0.2.2
//   server  veth1 192.0.2.2/24, 198.51.100.10/32 on loopback (the origin's address)
//
// Programs run inside a namespace through `ip netns exec`; a namespace's name server
// is set through /etc/netns/<name>/resolv.conf. Everything goes when the lab goes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/peer_process.hpp"

namespace kelvra::test {

inline constexpr const char* kClientAddress = "192.0.2.1";
inline constexpr const char* kServerAddress = "192.0.2.2";
inline constexpr const char* kOriginAddress = "198.51.100.10";

class NamespaceLab {
 public:
  // Why the lab cannot run here (not root, no `ip`, a missing program), or empty.
  static std::string missing(const std::vector<std::string>& programs);

  NamespaceLab();
  ~NamespaceLab();
  NamespaceLab(const NamespaceLab&) = delete;
  NamespaceLab& operator=(const NamespaceLab&) = delete;

  bool ready() const { return ready_; }
  const std::string& client() const { return client_; }
  const std::string& server() const { return server_; }

  // The argument list that runs `argv` inside namespace `ns`.
  static std::vector<std::string> in(const std::string& ns, std::vector<std::string> argv);
  // Runs to the end inside `ns`.
  static RunResult run(const std::string& ns, std::vector<std::string> argv);
  // Starts in the background inside `ns`; stopped when dropped.
  static std::unique_ptr<ChildProcess> start(const std::string& ns, std::vector<std::string> argv);
  // Runs `body` on a thread of its own that has entered `ns`, and waits for it.
  static void on_thread_in(const std::string& ns, const std::function<void()>& body);
  // Makes the thread that calls it enter `ns`; false on failure.
  static bool enter(const std::string& ns);

  // The name server that programs in `ns` use.
  void set_name_server(const std::string& ns, const std::string& address);

 private:
  std::string client_;
  std::string server_;
  bool ready_ = false;
};

}  // namespace kelvra::test
