// A loopback TCP port where nothing listens and nobody else can start listening while the
// object lives: it is bound by a socket that never listens, so connections to it are
// refused. For tests of a dead target (a port merely free a moment ago may be taken and
// answered by a parallel test).
#pragma once

#include <cstdint>

namespace kelvra::test {

class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace kelvra::test
