// The stream the TLS client reads the camouflage server through during a version 3
// handshake. It hands records on whole, one by one; it notes the server random of the
// ServerHello, and it unwraps the application-data records the shadow-tls server
// tagged (tag removed, body XOR-ed back) while remembering whether the latest one
// was tagged. Writes go straight to the TCP stream.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "core/common/layered_stream.hpp"
#include "core/outbound/shadowtls/hmac_state.hpp"

namespace kelvra::shadowtls {

class V3HandshakeStream final : public LayeredStream<> {
 public:
  V3HandshakeStream(StreamPtr tcp, std::string password);

  boost::asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override;
  boost::asio::awaitable<Result<std::size_t>> write_some(std::span<const std::uint8_t> buf) override {
    return inner_->write_some(buf);
  }

  struct ServerState {
    std::array<std::uint8_t, 32> xor_key;
    std::array<std::uint8_t, 32> server_random;
    HmacState handshake_hmac;
  };
  // Present once a ServerHello has been seen.
  const std::optional<ServerState>& server_state() const { return server_state_; }
  // Whether the latest application-data record carried a valid server tag.
  bool authorized() const { return authorized_; }
  StreamPtr release_tcp() { return std::move(inner_); }

 private:
  void inspect(std::uint8_t type);

  std::string password_;
  std::optional<ServerState> server_state_;
  bool authorized_ = false;
  std::vector<std::uint8_t> record_;  // head and body of the record being handed on
  std::size_t drained_ = 0;
  std::vector<std::uint8_t> body_;
};

}  // namespace kelvra::shadowtls
