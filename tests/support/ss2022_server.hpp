// A shadowsocks 2022 test server on loopback (TCP and UDP on one port) that echoes what
// it receives: a TCP connection's payload comes back on the same connection, a UDP
// payload comes back from the address it was sent to.
//
// It checks what a real server checks (identity headers of multi-user servers, request
// type, timestamps) and has knobs to misbehave in the ways a client must survive.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "core/common/address.hpp"
#include "core/outbound/shadowsocks/method.hpp"
#include "core/outbound/shadowsocks/ss2022_keys.hpp"
#include "tests/support/bytes.hpp"

namespace kelvra::test {

struct Ss2022ServerOptions {
  shadowsocks::SsMethod method = shadowsocks::SsMethod::Blake3Aes128Gcm;
  std::vector<std::uint8_t> user_key;
  // The identity keys the client is expected to send headers for, in link order.
  std::vector<std::vector<std::uint8_t>> identity_keys;

  // The server's clock, and seconds added to every timestamp it sends. Tests of the
  // time limits give the client and the server one frozen clock.
  shadowsocks::UnixClock clock = shadowsocks::system_unix_time;
  std::int64_t clock_skew = 0;
  // TCP: the response header leaves in two writes, 50 ms apart.
  bool split_response_header = false;
  // TCP: the echoed request salt has one bit flipped.
  bool wrong_salt_echo = false;
  // TCP and UDP: the type byte of responses (1 is right).
  std::uint8_t response_type = 1;
  // UDP: before each reply, send a datagram too short to be a reply, and a reply for
  // another client session; after it, send the same reply again.
  bool udp_noise = false;
};

struct Ss2022UdpSeen {
  std::uint64_t session_id;
  std::uint64_t packet_id;
};

class Ss2022Server {
 public:
  explicit Ss2022Server(Ss2022ServerOptions options);
  ~Ss2022Server();

  std::uint16_t port() const { return port_; }

  // Destinations of the TCP connections and UDP packets, in arrival order.
  std::vector<Address> targets() const;
  // Client identifiers of the UDP packets, in arrival order.
  std::vector<Ss2022UdpSeen> udp_seen() const;
  // Connections refused (bad identity header, type, timestamp or tag).
  int refused() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// A key of `method`'s size, the same for the same seed.
inline std::vector<std::uint8_t> key_of(shadowsocks::SsMethod method, std::uint32_t seed) {
  return random_bytes(shadowsocks::method_info(method).key_size, seed);
}

// What the echo tests run: every method without identity keys, and two with a chain of
// two identity keys.
struct Ss2022EchoCase {
  shadowsocks::SsMethod method;
  int identity_keys;
};
inline constexpr Ss2022EchoCase kSs2022EchoCases[] = {
    {shadowsocks::SsMethod::Blake3Aes128Gcm, 0},        {shadowsocks::SsMethod::Blake3Aes256Gcm, 0},
    {shadowsocks::SsMethod::Blake3ChaCha20Poly1305, 0}, {shadowsocks::SsMethod::Blake3ChaCha8Poly1305, 0},
    {shadowsocks::SsMethod::Blake3Aes128Gcm, 2},        {shadowsocks::SsMethod::Blake3Aes256Gcm, 2},
};

// Server options for `c`: the user key and then each identity key from the next seed.
inline Ss2022ServerOptions echo_case_options(const Ss2022EchoCase& c, std::uint32_t& seed) {
  Ss2022ServerOptions options{.method = c.method, .user_key = key_of(c.method, seed++)};
  for (int i = 0; i < c.identity_keys; ++i) options.identity_keys.push_back(key_of(c.method, seed++));
  return options;
}

}  // namespace kelvra::test
