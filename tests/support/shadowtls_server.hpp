// A shadow-tls server (version 2 or 3) for tests, on 127.0.0.1 and a thread of its
// own. It relays the TLS handshake between the client and a real TLS server (the
// camouflage server, e.g. openssl s_server) and, once the client proves it knows the
// password, passes the data to the data server (ss-server or an echo server).
//
// It is written from the wire format alone, apart from the client code, so that a
// fault the two could share does not hide.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace kelvra::test {

struct ShadowTlsServerOptions {
  int version = 3;  // 2 or 3
  std::string password;
  std::uint16_t handshake_port = 0;
  std::uint16_t data_port = 0;
};

class ShadowTlsServer {
 public:
  explicit ShadowTlsServer(ShadowTlsServerOptions options);
  ~ShadowTlsServer();
  ShadowTlsServer(const ShadowTlsServer&) = delete;
  ShadowTlsServer& operator=(const ShadowTlsServer&) = delete;

  std::uint16_t port() const;
  // Sessions whose client was recognised and moved on to the data server.
  int switched_sessions() const;
  // Version 3: sessions whose ClientHello session id did not verify (relayed as is).
  int unauthenticated_sessions() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvra::test
