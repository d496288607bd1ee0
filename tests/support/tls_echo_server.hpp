// A TCP echo server on 127.0.0.1 running on a thread of its own, as a plain data peer
// behind the shadow-tls and AnyTLS fixtures.
#pragma once

#include <cstdint>
#include <memory>

namespace kelvra::test {

class EchoServer {
 public:
  EchoServer();
  ~EchoServer();
  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;
  std::uint16_t port() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvra::test
