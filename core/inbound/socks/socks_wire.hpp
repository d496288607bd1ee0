// Replies of the local SOCKS server, byte for byte, and the reply chosen for an error.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/common/address.hpp"
#include "core/common/stream.hpp"

namespace kelvra::socks {

inline constexpr std::uint8_t kSocks4Version = 0x04;
inline constexpr std::uint8_t kSocks5Version = 0x05;

// Commands: SOCKS4 knows the first two.
inline constexpr std::uint8_t kCommandConnect = 0x01;
inline constexpr std::uint8_t kCommandBind = 0x02;
inline constexpr std::uint8_t kCommandUdpAssociate = 0x03;

// SOCKS5 authentication methods.
inline constexpr std::uint8_t kMethodNoAuthentication = 0x00;
inline constexpr std::uint8_t kMethodPassword = 0x02;
inline constexpr std::uint8_t kMethodNoneAcceptable = 0xFF;

// The username/password exchange: its version and statuses.
inline constexpr std::uint8_t kPasswordVersion = 0x01;
inline constexpr std::uint8_t kPasswordAccepted = 0x00;
inline constexpr std::uint8_t kPasswordRefused = 0xFF;

inline constexpr std::uint8_t kSocks4Granted = 90;
inline constexpr std::uint8_t kSocks4Rejected = 91;
inline constexpr std::uint8_t kSocks4NoIdentd = 92;

inline constexpr std::uint8_t kReplySucceeded = 0x00;
inline constexpr std::uint8_t kReplyGeneralFailure = 0x01;
inline constexpr std::uint8_t kReplyNetworkUnreachable = 0x03;
inline constexpr std::uint8_t kReplyHostUnreachable = 0x04;
inline constexpr std::uint8_t kReplyConnectionRefused = 0x05;
inline constexpr std::uint8_t kReplyCommandNotSupported = 0x07;

// A two-byte message: a method selection (05 m) or a password status (01 s).
std::vector<std::uint8_t> two_bytes(std::uint8_t first, std::uint8_t second);
// 00, result, 00 00, 00 00 00 00.
std::vector<std::uint8_t> socks4_reply(std::uint8_t result);
// 05, reply, 00, bound address in SOCKS5 form.
std::vector<std::uint8_t> socks5_reply(std::uint8_t reply, const Address& bound);

// The SOCKS5 reply for a failed request: 0x07 for an unsupported command, 0x05 for a
// refused connection, the carried reply for a reply error, else 0x01.
std::uint8_t socks5_reply_for_error(const Error& error);

// True when `bytes` start with a whole SOCKS5 request (version, command, reserved byte,
// then an address of a known type).
bool holds_whole_socks5_request(std::span<const std::uint8_t> bytes);

// Writes the whole message.
boost::asio::awaitable<Status> write_message(AsyncStream& stream, const std::vector<std::uint8_t>& bytes);

// The replies to one client, of which one may be held back to go out with the next: a
// client that sent its request along with its greeting then gets both replies in one
// piece. The bytes and their order are the same.
class ReplyWriter {
 public:
  explicit ReplyWriter(AsyncStream& client) : client_(client) {}

  // `bytes` go out before and together with the next write.
  void hold(const std::vector<std::uint8_t>& bytes) { held_.insert(held_.end(), bytes.begin(), bytes.end()); }
  // Writes the held bytes, then `bytes`, as one message.
  boost::asio::awaitable<Status> write(const std::vector<std::uint8_t>& bytes);
  // Writes the held bytes, if any.
  boost::asio::awaitable<Status> flush();

 private:
  AsyncStream& client_;
  std::vector<std::uint8_t> held_;
};

}  // namespace kelvra::socks
