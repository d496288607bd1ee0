// The network for the desktop program's TUN runs (root only), built on the engine's
// namespace lab (tests/tun/namespace_lab.hpp):
//
//   client namespace   the test program itself (so the program, its kelvra_service child
//                      and the account service it talks to), and curl; its name server is
//                      the adapter's DNS address, so names resolve through the engine
//   server namespace   the line (ss-server on 192.0.2.2:8388), a name server (unbound on
//                      192.0.2.2:53, "web.test" -> 192.0.2.2) and a web origin on
//                      192.0.2.2:8080 whose page names the address that connected to it
//                      (and whose "/big" is 1 MiB)
//
// The origin sits on the server's own veth address: a connection through the line comes
// from 192.0.2.2 (ss-server), one that went around the line comes from 192.0.2.1.
#pragma once

#include "tests/support/temp_dir.hpp"
#include "tests/tun/namespace_lab.hpp"

#include <memory>
#include <string>
#include <vector>

namespace kelvra::test {

inline constexpr const char* kTunLinePassword = "demo-password";
inline constexpr const char* kTunOriginName = "web.test";
inline constexpr int kTunOriginPort = 8080;
// The adapter's DNS address (the engine's TUN inbound answers there).
inline constexpr const char* kAdapterDnsAddress = "10.10.0.2";

class TunProgramLab {
 public:
  // Why the lab cannot run here, or empty.
  static std::string missing();

  TunProgramLab();
  ~TunProgramLab();
  TunProgramLab(const TunProgramLab&) = delete;
  TunProgramLab& operator=(const TunProgramLab&) = delete;

  // Makes the namespaces and starts the server side; empty, or what failed.
  std::string setUp();

  const std::string& client() const { return namespaces_.client(); }
  // The line's server link (aes-256-gcm).
  static std::string lineLink();
  // The origin by name, "http://web.test:8080/"; its "big" answers 1 MiB.
  static std::string pageUrl();

  // A program for KELVRA_SERVICE_LAUNCHER that runs the service inside the client
  // namespace the way "ip netns exec" does (with that namespace's /sys, so the service
  // finds its interfaces); it replaces itself with the service.
  std::string serviceLauncher() const;

  // Moves the calling thread into the client namespace; threads and children it starts
  // from then on live there too. leaveClient() takes it back. False on failure.
  bool enterClient();
  bool leaveClient();

  // curl in the client namespace (with its resolv.conf) fetching pageUrl() + `path`.
  RunResult fetch(const std::string& path = {}) const;

  // What the program may have left in the client namespace: the adapter, the client's
  // routes (one text each).
  bool adapterPresent() const;
  std::string routes() const;

 private:
  TempDir temp_{"kelvra-tun-e2e"};
  std::string dir_;
  NamespaceLab namespaces_;
  std::vector<std::unique_ptr<ChildProcess>> peers_;
  int home_namespace_ = -1;
};

}  // namespace kelvra::test
