/*
 * Carries data in application data records once the handshake is over. Reading passes through two
 * phases: while session_ is set, each record is tried on it, and once it is reset bodies go
 * straight to the caller. Writing keeps its own state, the flag for the first record.
 */
#include "core/outbound/shadowtls/v2_stream.hpp"

#include <algorithm>

#include "core/outbound/shadowtls/record_io.hpp"

namespace kelvra::shadowtls {

namespace asio = boost::asio;

ShadowTlsV2Stream::ShadowTlsV2Stream(StreamPtr tcp, tls::SslClientSession session,
                                     std::array<std::uint8_t, 8> first_record_tag)
    : LayeredStream(std::move(tcp)), session_(std::move(session)), first_record_tag_(first_record_tag) {
  session_->discard_output();  // no alert or key update of this session ever reaches the wire
  write_buffer_.reserve(4096);
}

bool ShadowTlsV2Stream::session_accepts(std::span<const std::uint8_t> record) {
  session_->feed(record);
  scratch_.resize(16384);
  // Reads until the session has nothing left; the decrypted bytes are discarded.
  for (;;) {
    bool closed = false;
    auto n = session_->read(scratch_, closed);
    if (!n) return false;
    if (closed) {
      session_.reset();  // nothing after close_notify belongs to the session
      return true;
    }
    if (*n == 0) return true;  // all taken, waiting for more
  }
}

asio::awaitable<Result<std::size_t>> ShadowTlsV2Stream::read_some(std::span<std::uint8_t> buf) {
  // Loops past consumed and empty records, since returning 0 bytes would look like an end of
  // stream.
  while (drained_ >= body_.size()) {
    auto head = co_await read_record(*inner_, body_);
    if (!head) co_return fail(std::move(head.error()));
    drained_ = 0;
    if (session_) {
      // The session needs the record with its head, which read_record() split off.
      put_record(record_, head->type, head->version, {}, body_);
      if (session_accepts(record_)) {
        drained_ = body_.size();
        continue;
      }
      // The refused record is itself data, so its body is still delivered below.
      session_.reset();
    }
  }
  co_return copy_out(body_, drained_, buf);
}

asio::awaitable<Result<std::size_t>> ShadowTlsV2Stream::write_some(std::span<const std::uint8_t> buf) {
  auto data = buf.first(std::min(buf.size(), kMaxRecordData));
  std::span<const std::uint8_t> prefix;
  if (first_record_) {
    prefix = first_record_tag_;
    first_record_ = false;
  }
  put_record(write_buffer_, kApplicationData, kDataRecordVersion, prefix, data);
  if (auto s = co_await write_record(*inner_, write_buffer_); !s) co_return fail(std::move(s.error()));
  // The tag bytes are not counted. A 20000-byte buffer reports 16384, leaving 3616 for the next
  // call.
  co_return data.size();
}

}  // namespace kelvra::shadowtls
