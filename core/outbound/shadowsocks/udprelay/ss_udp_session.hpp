// One shadowsocks UDP session with the server: a UDP socket connected to the server's UDP
// address, the method's keys, and for the 2022 edition the session and packet ids and
// the checks of replies (our client session id, a replay window per server session).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

#include "core/common/address.hpp"
#include "core/common/error.hpp"
#include "core/outbound/shadowsocks/method.hpp"
#include "core/outbound/shadowsocks/ss2022_keys.hpp"
#include "core/outbound/shadowsocks/udprelay/replay_window.hpp"
#include "core/outbound/shadowsocks/udprelay/udp_packet.hpp"

namespace kelvra::shadowsocks {

using SharedIdentityKeys = std::shared_ptr<const std::vector<std::vector<std::uint8_t>>>;

struct ReceivedDatagram {
  std::size_t length = 0;  // payload bytes at the start of the caller's buffer
  Address source;
};

// A 64-bit session id from the per-thread fast generator, never 0.
std::uint64_t random_session_id();

class SsUdpSession {
 public:
  // Takes the identifiers of the next packet: packet id + 1, or a new session id and
  // packet id 1 once the packet id has reached 2^64 - 1.
  void advance_ids();

  // Sends one packet to `target` in one datagram; the result is the bytes sent (the whole
  // packet). Failure: "shadowsocks udp send err:" + the cause.
  boost::asio::awaitable<Result<std::size_t>> send(std::span<const std::uint8_t> payload, const Address& target);

  // Waits for the next reply that decodes, belongs to this session and is not a replay;
  // other datagrams are dropped. The payload is written to the start of `buf`, which
  // should hold a whole datagram (65,535 bytes). Failure (of the socket only):
  // "shadowsocks udp recv err:" + the cause.
  boost::asio::awaitable<Result<ReceivedDatagram>> receive(std::span<std::uint8_t> buf);

  // Checks a decoded reply against this session; accepted replies are remembered.
  Status accept_reply(const DecodedUdpPacket& packet);

  std::uint64_t session_id() const { return session_id_; }
  std::uint64_t packet_id() const { return packet_id_; }
  boost::asio::ip::udp::socket& socket() { return socket_; }

  // For tests: the identifiers the next advance starts from.
  void set_ids(std::uint64_t session_id, std::uint64_t packet_id) {
    previous_session_id_ = session_id_;
    session_id_ = session_id;
    packet_id_ = packet_id;
  }

 private:
  friend Result<SsUdpSession> new_ss_udp_session(boost::asio::ip::udp::socket, SsMethod, std::span<const std::uint8_t>,
                                                 SharedIdentityKeys, UnixClock);

  SsUdpSession(boost::asio::ip::udp::socket socket, SsMethod method, std::vector<std::uint8_t> key,
               SharedIdentityKeys identity_keys, UnixClock clock);

  ReplayWindow& window_for(std::uint64_t server_session_id);

  boost::asio::ip::udp::socket socket_;
  SsMethod method_;
  std::vector<std::uint8_t> key_;
  SharedIdentityKeys identity_keys_;
  UnixClock clock_;
  std::uint64_t session_id_;
  std::uint64_t previous_session_id_ = 0;  // replies in flight across a roll-over
  std::uint64_t packet_id_ = 1;
  std::vector<std::uint8_t> out_;
  // Replay windows of the last few server sessions, most recent last.
  std::vector<std::pair<std::uint64_t, ReplayWindow>> windows_;
};

// A session over `socket` (bound and connected to the server's UDP address). Fails when a
// 2022 key or identity key has the wrong length for the method.
Result<SsUdpSession> new_ss_udp_session(boost::asio::ip::udp::socket socket, SsMethod method,
                                        std::span<const std::uint8_t> key, SharedIdentityKeys identity_keys,
                                        UnixClock clock = system_unix_time);

}  // namespace kelvra::shadowsocks
