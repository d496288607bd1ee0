/*
 * Builds the handshake messages as byte vectors, maps errors to SOCKS5 reply codes and writes
 * messages whole. Bytes held in a ReplyWriter leave only with a later write or flush, so each path
 * that holds some must end in one of the two.
 */
#include "core/inbound/socks/socks_wire.hpp"

#include "core/common/error_kinds.hpp"

namespace kelvra::socks {

std::vector<std::uint8_t> two_bytes(std::uint8_t first, std::uint8_t second) {
  return std::vector<std::uint8_t>{first, second};
}

std::vector<std::uint8_t> socks4_reply(std::uint8_t result) { return {0x00, result, 0, 0, 0, 0, 0, 0}; }

std::vector<std::uint8_t> socks5_reply(std::uint8_t reply, const Address& bound) {
  std::vector<std::uint8_t> out{kSocks5Version, reply, 0x00};
  out.reserve(3 + serialized_length(bound));
  if (!write_address(bound, out)) {
    // Only names that arrived with a one-byte length are ever echoed.
    write_address(SocketAddress{boost::asio::ip::address_v4::any(), 0}, out).value();
  }
  return out;
}

std::uint8_t socks5_reply_for_error(const Error& error) {
  // An error that is merely wrapped as Io matches neither case inside and goes on to the
  // connection test below.
  if (auto kind = error.kind_of<Socks5ErrorKind>()) {
    if (*kind == Socks5ErrorKind::UnsupportedCommand) return kReplyCommandNotSupported;
    if (*kind == Socks5ErrorKind::Reply) {
      // The reply error's text is the reply's own text; its code is kept in the kind chain.
      if (auto code = error.kind_of<Socks5ReplyCode>()) return static_cast<std::uint8_t>(*code);
      return kReplyGeneralFailure;
    }
  }
  if (error.is(IoErrorKind::ConnectionRefused)) return kReplyConnectionRefused;
  return kReplyGeneralFailure;
}

bool holds_whole_socks5_request(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kBeforeAddress = 3;  // version, command, reserved
  if (bytes.size() < kBeforeAddress) return false;
  // Decodes a view and consumes nothing. Version and command are not checked, so true means
  // complete, not valid: 05 01 00 alone gives false.
  ByteReader reader{bytes.subspan(kBeforeAddress)};
  return decode_address(reader).has_value();
}

boost::asio::awaitable<Status> write_message(AsyncStream& stream, const std::vector<std::uint8_t>& bytes) {
  co_return co_await write_all(stream, bytes);
}

boost::asio::awaitable<Status> ReplyWriter::write(const std::vector<std::uint8_t>& bytes) {
  if (held_.empty()) co_return co_await write_all(client_, bytes);
  held_.insert(held_.end(), bytes.begin(), bytes.end());
  co_return co_await flush();
}

boost::asio::awaitable<Status> ReplyWriter::flush() {
  if (held_.empty()) co_return Status{};
  // Taken out before the write suspends, so held_ is already empty if the write fails and the
  // bytes cannot go out twice.
  const std::vector<std::uint8_t> message = std::move(held_);
  held_.clear();
  co_return co_await write_all(client_, message);
}

}  // namespace kelvra::socks
