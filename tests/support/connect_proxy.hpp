// A small HTTP CONNECT proxy for tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>

namespace kelvra::test {

// A small HTTP CONNECT proxy on 127.0.0.1 that tunnels to any loopback target and
// remembers the targets it was asked for and the Proxy-Authorization values it saw.
class ConnectProxy {
 public:
  ConnectProxy();
  ~ConnectProxy();
  std::uint16_t port() const { return port_; }
  std::vector<std::string> targets() const;
  std::vector<std::string> authorizations() const;

  struct Shared;  // what the proxy's tasks record

 private:
  boost::asio::io_context io_;
  std::shared_ptr<Shared> shared_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace kelvra::test
