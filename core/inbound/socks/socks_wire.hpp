// Replies of the local SOCKS server, byte for byte, and the reply chosen for an error.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/common/address.hpp"
#include "core/common/stream.hpp"

namespace kelvra::socks {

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

// Writes the whole message.
boost::asio::awaitable<Status> write_message(AsyncStream& stream, const std::vector<std::uint8_t>& bytes);

}  // namespace kelvra::socks
