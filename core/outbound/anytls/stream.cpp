/*
 * Carries one proxied byte stream as frames over an inner stream. A write builds one packet in a
 * reused buffer and sends all of it before returning; a read hands out buffered payload first,
 * then parses buffered frames, and reads from the inner stream only when neither yields data. The
 * directions meet in the heartbeat flag, which the reader sets and the writer clears. A pushed
 * scheme does not affect this stream, which keeps the scheme it was built with.
 */
#include "core/outbound/anytls/stream.hpp"

#include <algorithm>
#include <cstring>

#include "core/outbound/anytls/frame.hpp"

namespace kelvra::anytls {

namespace asio = boost::asio;

namespace {
Error inner_stream_failure() { return io_error(IoErrorKind::Interrupted, "failed to read data from inner stream"); }
}  // namespace

AnyTlsStream::AnyTlsStream(StreamPtr tls, std::shared_ptr<const PaddingScheme> scheme)
    : LayeredStream(std::move(tls)), scheme_(std::move(scheme)) {
  frame_out_.reserve(4096);
  frames_in_.reserve(4096);
  data_.reserve(4096);
}

asio::awaitable<Result<std::size_t>> AnyTlsStream::write_some(std::span<const std::uint8_t> buf) {
  // A longer buffer is sent in part; the returned count tells the caller where to go on.
  auto data = buf.first(std::min(buf.size(), kMaxFrameData));
  frame_out_.clear();
  encode_frame(Command::Push, 1, data, frame_out_);
  std::uint32_t packet = packet_counter_.load();
  std::vector<std::int32_t> sizes;
  if (packet < scheme_->stop) sizes = padding_sizes(*scheme_, packet);
  if (!sizes.empty()) {
    std::size_t length = frame_out_.size();
    // Only the first drawn size is used here, and a leading -1 counts as 0, which adds no padding.
    std::size_t target = static_cast<std::size_t>(std::max(sizes.front(), 0));
    // The padding frame's own head counts towards the target: with a 7-byte head, length 100 and
    // target 130 give 23 zero bytes. When the gap is no larger than the head, an empty padding
    // frame is added and the packet ends slightly above the target.
    if (length < target)
      encode_zero_frame(Command::Padding, 1, target > length + kFrameHeadSize ? target - length - kFrameHeadSize : 0,
                        frame_out_);
  } else if (heartbeat_due_.exchange(false)) {
    encode_frame(Command::HeartResponse, 1, {}, frame_out_);
  }
  std::span<const std::uint8_t> rest = frame_out_;
  // `rest` views frame_out_, so another write must not start until this loop has finished.
  while (!rest.empty()) {
    auto n = co_await inner_->write_some(rest);
    if (!n) co_return fail(std::move(n.error()));
    if (*n == 0) co_return fail(io_error(IoErrorKind::WriteZero, "failed to write whole data"));
    rest = rest.subspan(*n);
  }
  packet_counter_.fetch_add(1);
  co_return data.size();
}

asio::awaitable<Result<std::size_t>> AnyTlsStream::read_some(std::span<std::uint8_t> buf) {
  for (;;) {
    if (data_pos_ < data_.size()) {
      std::size_t n = std::min(buf.size(), data_.size() - data_pos_);
      std::memcpy(buf.data(), data_.data() + data_pos_, n);
      data_pos_ += n;
      co_return n;
    }
    // Act on every whole frame received.
    bool have_data = false;
    // Stops at the first frame with data, because data_ holds one payload; later frames wait
    // behind parsed_.
    while (!have_data && frames_in_.size() - parsed_ >= kFrameHeadSize) {
      const std::uint8_t* head = frames_in_.data() + parsed_;
      // The length is big-endian: bytes 0x01 and 0x2C give 300.
      std::size_t length = (std::size_t{head[5]} << 8) | head[6];
      if (frames_in_.size() - parsed_ < kFrameHeadSize + length) break;
      std::span<const std::uint8_t> payload(head + kFrameHeadSize, length);
      parsed_ += kFrameHeadSize + length;
      switch (head[0]) {
        case static_cast<std::uint8_t>(Command::Push):
          if (payload.empty()) break;  // no data is not the end of the stream
          data_.assign(payload.begin(), payload.end());
          data_pos_ = 0;
          have_data = true;
          break;
        case static_cast<std::uint8_t>(Command::Fin):
        case static_cast<std::uint8_t>(Command::Alert): co_return fail(inner_stream_failure());
        // The result is dropped: a refused scheme leaves the current one in place and the stream
        // goes on.
        case static_cast<std::uint8_t>(Command::UpdatePadding): replace_padding_factor(payload); break;
        case static_cast<std::uint8_t>(Command::HeartRequest): heartbeat_due_.store(true); break;
        default: break;
      }
    }
    if (have_data) continue;
    // Keep the unparsed rest at the front, then read more behind it.
    frames_in_.erase(frames_in_.begin(), frames_in_.begin() + static_cast<std::ptrdiff_t>(parsed_));
    parsed_ = 0;
    std::size_t filled = frames_in_.size();
    frames_in_.resize(filled + std::max<std::size_t>(4096, 64));
    auto n = co_await inner_->read_some(std::span(frames_in_).subspan(filled));
    // Cut back to the bytes really received, on failure too, so the zeros added by the resize are
    // not parsed as frames.
    frames_in_.resize(filled + (n ? *n : 0));
    if (!n) co_return fail(std::move(n.error()));
    if (*n == 0) co_return fail(inner_stream_failure());
  }
}

}  // namespace kelvra::anytls
