// An AnyTLS server for tests, on 127.0.0.1 and a thread of its own, written from the
// wire format alone. It checks the password, opens the requested destination (a
// loopback peer of the test), relays data frames, can push a padding scheme and ask
// for heartbeats, and keeps a log per connection so tests can check the padding.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_pki.hpp"

namespace kelvra::test {

struct AnyTlsServerOptions {
  std::string password;
  TestCertFiles cert;
  std::optional<std::string> push_scheme;  // sent as a new padding scheme after the settings frame
  int heartbeat_after = -1;                // ask for a heartbeat after this many data frames
  bool alert_first = false;                // answer the opening with an alert frame
};

struct AnyTlsConnectionLog {
  bool authenticated = false;
  std::size_t auth_padding = 0;      // padding length of packet 0
  std::string settings;              // text of the settings frame
  std::size_t open_padding = 0;      // data length of the padding frame of packet 1
  std::vector<std::size_t> records;  // plaintext size of each TLS record received (= packet sizes)
  int heartbeat_replies = 0;
  std::string alpn;           // protocol the client asked for and got
  bool close_notify = false;  // the client closed the session before the TCP end
  bool ended = false;
};

class AnyTlsServer {
 public:
  explicit AnyTlsServer(AnyTlsServerOptions options);
  ~AnyTlsServer();
  AnyTlsServer(const AnyTlsServer&) = delete;
  AnyTlsServer& operator=(const AnyTlsServer&) = delete;

  std::uint16_t port() const;
  // A copy of the logs of all connections so far, in accept order.
  std::vector<AnyTlsConnectionLog> logs() const;
  // Waits (bounded) until connection `index` has ended, then returns its log.
  std::optional<AnyTlsConnectionLog> wait_for_end(std::size_t index) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvra::test
