/*
 * Carries data as tagged application-data records, with a separate HMAC chain for each direction.
 * Reading fills one body buffer, verifies it and serves it past the tag; writing tags, frames and
 * sends one record. Each chain depends on all the records before it, so none may be skipped,
 * repeated or reordered.
 */
#include "core/outbound/shadowtls/v3_stream.hpp"

#include <algorithm>

#include "core/outbound/shadowtls/record_io.hpp"

namespace kelvra::shadowtls {

namespace asio = boost::asio;

bool verify_frame_hmac(std::span<const std::uint8_t, 2> version, std::span<const std::uint8_t> body, HmacState& hmac,
                       bool chain) {
  // The size test must come before subspan(4), which is undefined on a shorter body.
  if (version[0] != 3 || version[1] != 3 || body.size() < 4) return false;
  const auto tag = hmac.tag_for(body.subspan(4), chain);
  return std::equal(tag.begin(), tag.end(), body.begin());
}

ShadowTlsV3Stream::ShadowTlsV3Stream(StreamPtr tcp, HmacState client_hmac, HmacState server_hmac,
                                     std::optional<HmacState> handshake_hmac)
    : LayeredStream(std::move(tcp)),
      client_hmac_(std::move(client_hmac)),
      server_hmac_(std::move(server_hmac)),
      handshake_hmac_(std::move(handshake_hmac)) {
  write_buffer_.reserve(4096);
}

asio::awaitable<Result<std::size_t>> ShadowTlsV3Stream::read_some(std::span<std::uint8_t> buf) {
  // A body holding only the tag leaves drained_ at 4 of 4 bytes, so the loop reads the next record
  // instead of returning 0.
  while (drained_ >= body_.size()) {
    auto head = co_await read_record(*inner_, body_);
    if (!head) co_return fail(std::move(head.error()));
    drained_ = body_.size();  // nothing to hand out unless this record carries data
    if (head->type != kApplicationData) continue;
    if (handshake_hmac_) {
      if (verify_frame_hmac(head->version, body_, *handshake_hmac_, false)) continue;  // a handshake left-over
      // The first record outside the handshake chain ends that phase for good. The same record
      // then falls through to the server chain below, as it is already data.
      handshake_hmac_.reset();
    }
    if (!verify_frame_hmac(head->version, body_, server_hmac_, true))
      co_return fail(io_error(IoErrorKind::InvalidData, "appdata verify failed"));
    drained_ = 4;
  }
  co_return copy_out(body_, drained_, buf);
}

asio::awaitable<Result<std::size_t>> ShadowTlsV3Stream::write_some(std::span<const std::uint8_t> buf) {
  // A larger buffer is sent in part and the caller must come back with the rest: 40000 bytes take
  // three calls of 16384, 16384 and 7232.
  auto data = buf.first(std::min(buf.size(), kMaxRecordData));
  const auto tag = client_hmac_.tag_for(data, true);
  put_record(write_buffer_, kApplicationData, kDataRecordVersion, tag, data);
  if (auto s = co_await write_record(*inner_, write_buffer_); !s) co_return fail(std::move(s.error()));
  co_return data.size();
}

}  // namespace kelvra::shadowtls
