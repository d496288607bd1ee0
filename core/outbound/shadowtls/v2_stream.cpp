#include "core/outbound/shadowtls/v2_stream.hpp"

#include <algorithm>
#include <cstring>

#include "core/outbound/shadowtls/record_io.hpp"

namespace kelvra::shadowtls {

namespace asio = boost::asio;

ShadowTlsV2Stream::ShadowTlsV2Stream(StreamPtr tcp, tls::SslClientSession session,
                                     std::array<std::uint8_t, 8> first_record_tag)
    : tcp_(std::move(tcp)), session_(std::move(session)), first_record_tag_(first_record_tag) {
  session_->discard_output();  // no alert or key update of this session ever reaches the wire
  write_buffer_.reserve(4096);
}

bool ShadowTlsV2Stream::session_accepts(std::span<const std::uint8_t> record) {
  session_->feed(record);
  scratch_.resize(16384);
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
  while (drained_ >= body_.size()) {
    auto head = co_await read_record(*tcp_, body_);
    if (!head) co_return fail(std::move(head.error()));
    drained_ = 0;
    if (session_) {
      if (session_accepts(record_wire(head->type, head->version, body_))) {
        drained_ = body_.size();
        continue;
      }
      session_.reset();
    }
  }
  std::size_t n = std::min(buf.size(), body_.size() - drained_);
  std::memcpy(buf.data(), body_.data() + drained_, n);
  drained_ += n;
  co_return n;
}

asio::awaitable<Result<std::size_t>> ShadowTlsV2Stream::write_some(std::span<const std::uint8_t> buf) {
  auto data = buf.first(std::min(buf.size(), kMaxRecordData));
  std::size_t length = data.size() + (first_record_ ? first_record_tag_.size() : 0);
  write_buffer_.assign({kApplicationData, 3, 3, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
  if (first_record_) {
    write_buffer_.insert(write_buffer_.end(), first_record_tag_.begin(), first_record_tag_.end());
    first_record_ = false;
  }
  write_buffer_.insert(write_buffer_.end(), data.begin(), data.end());
  if (auto s = co_await write_record(*tcp_, write_buffer_); !s) co_return fail(std::move(s.error()));
  co_return data.size();
}

}  // namespace kelvra::shadowtls
