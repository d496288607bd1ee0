/*
 * Sits between the TLS client and TCP, reading one whole record at a time, inspecting it and
 * serving it from a buffer. The ServerHello sets up the keys and the HMAC chain that later
 * application-data records are checked and unmasked with, so records must pass through in arrival
 * order.
 */
#include "core/outbound/shadowtls/v3_handshake_stream.hpp"

#include <algorithm>

#include <openssl/evp.h>

#include "core/outbound/shadowtls/record_io.hpp"

namespace kelvra::shadowtls {

namespace asio = boost::asio;

V3HandshakeStream::V3HandshakeStream(StreamPtr tcp, std::string password)
    : LayeredStream(std::move(tcp)), password_(std::move(password)) {}

asio::awaitable<Result<std::size_t>> V3HandshakeStream::read_some(std::span<std::uint8_t> buf) {
  if (drained_ >= record_.size()) {
    auto head = co_await read_record(*inner_, body_);
    if (!head) co_return fail(std::move(head.error()));
    inspect(head->type);
    // The head is rebuilt after inspect(), which may have shortened the body: a tagged body of 104
    // bytes goes on as a record of 100.
    put_record(record_, head->type, head->version, {}, body_);
    drained_ = 0;
  }
  co_return copy_out(record_, drained_, buf);
}

void V3HandshakeStream::inspect(std::uint8_t type) {
  if (type == kHandshake && body_.size() > 38 && body_[0] == kServerHello) {
    // A HelloRetryRequest is a ServerHello too: the latest one counts.
    ServerState state{{}, {}, HmacState(password_)};
    // The random follows the message type (1 byte), length (3) and version (2), hence bytes 6 to
    // 37.
    std::copy(body_.begin() + 6, body_.begin() + 38, state.server_random.begin());
    state.handshake_hmac = HmacState(password_, state.server_random);
    std::vector<std::uint8_t> seed(password_.begin(), password_.end());
    seed.insert(seed.end(), state.server_random.begin(), state.server_random.end());
    EVP_Digest(seed.data(), seed.size(), state.xor_key.data(), nullptr, EVP_sha256(), nullptr);
    server_state_ = std::move(state);
    return;
  }
  if (type != kApplicationData) return;
  // Cleared first, so an early return below leaves the record unchanged and unauthorized. Other
  // record types do not touch the flag.
  authorized_ = false;
  if (!server_state_ || body_.size() < 5) return;
  auto payload = std::span(body_).subspan(4);
  // The tag covers the payload as received, so it is computed before the XOR. The key index
  // restarts with each record: payload byte 33 uses key byte 1.
  const auto tag = server_state_->handshake_hmac.tag_for(payload, false);
  if (!std::equal(tag.begin(), tag.end(), body_.begin())) return;
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] ^= server_state_->xor_key[i % 32];
  body_.erase(body_.begin(), body_.begin() + 4);
  authorized_ = true;
}

}  // namespace kelvra::shadowtls
