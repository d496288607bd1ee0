// A blocking TCP client for exchanging raw bytes with a server under test.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/common/bytes.hpp"
#include "tests/support/ready_limit.hpp"

namespace kelvra::test {

class BlockingClient {
 public:
  explicit BlockingClient(std::uint16_t port, const char* host = "127.0.0.1");
  ~BlockingClient();
  BlockingClient(const BlockingClient&) = delete;
  BlockingClient& operator=(const BlockingClient&) = delete;

  void send(const Bytes& bytes);
  void send(const std::string& text);
  void shutdown_send();
  // Reads until `count` bytes arrived, the peer closed, or `limit` passed.
  Bytes receive(std::size_t count, std::chrono::milliseconds limit = kReadyLimit);
  // What one read gives once bytes are there (empty when none came within `limit`).
  Bytes receive_once(std::chrono::milliseconds limit = kReadyLimit);
  // True when the peer closed (a read gives end of stream) within `limit`.
  bool closed_by_peer(std::chrono::milliseconds limit = kReadyLimit);
  std::uint16_t local_port() const;

 private:
  int fd_ = -1;
};

}  // namespace kelvra::test
