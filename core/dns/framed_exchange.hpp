// DNS over a byte stream (TCP, TLS): each message is preceded by its length as a
// 16-bit big-endian number.
#pragma once

#include <array>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "core/dns/dns_error.hpp"
#include "core/dns/message_codec.hpp"
#include "core/dns/transport.hpp"

namespace kelvra::dns {

// Writes the query and reads replies until one answers it.
template <class Stream>
boost::asio::awaitable<Result<Message>> framed_exchange(Stream& stream, const Message& query) {
  namespace asio = boost::asio;
  auto wire = encode_message(query);
  if (!wire) co_return fail(wire.error());
  std::vector<std::uint8_t> frame;
  frame.reserve(wire->size() + 2);
  // Length and message go out from one buffer in one write. A 300-byte query gets the prefix 0x01
  // 0x2C; two bytes are enough because encode_message has already refused anything over 65535
  // bytes.
  frame.push_back(static_cast<std::uint8_t>(wire->size() >> 8));
  frame.push_back(static_cast<std::uint8_t>(wire->size()));
  frame.insert(frame.end(), wire->begin(), wire->end());
  auto [wec, written] = co_await asio::async_write(stream, asio::buffer(frame), asio::as_tuple(asio::use_awaitable));
  if (wec) co_return fail(io_error_from(wec).wrap(DnsErrorKind::Transport, "dns transport error: "));
  std::vector<std::uint8_t> body;
  // A reply that is_reply_to turns down is dropped and the next frame is read. The loop has no
  // limit of its own: it ends with a match, a stream error, a reply that does not decode, or when
  // the caller's time-out cancels it.
  for (;;) {
    std::array<std::uint8_t, 2> length{};
    auto [lec, lread] = co_await asio::async_read(stream, asio::buffer(length), asio::as_tuple(asio::use_awaitable));
    if (lec) co_return fail(io_error_from(lec).wrap(DnsErrorKind::Transport, "dns transport error: "));
    // A zero length gives an empty body, which decode_message refuses as shorter than a header.
    body.resize(static_cast<std::size_t>(length[0] << 8 | length[1]));
    auto [bec, bread] = co_await asio::async_read(stream, asio::buffer(body), asio::as_tuple(asio::use_awaitable));
    if (bec) co_return fail(io_error_from(bec).wrap(DnsErrorKind::Transport, "dns transport error: "));
    auto reply = decode_message(body);
    if (!reply) co_return fail(reply.error());
    if (is_reply_to(query, *reply)) co_return std::move(*reply);
  }
}

}  // namespace kelvra::dns
