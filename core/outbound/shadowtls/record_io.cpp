/*
 * Moves whole records over a stream whose reads and writes may be partial. read_record() and
 * write_record() loop until every byte is transferred, while put_record() and copy_out() work on
 * memory only: one frames outgoing bytes, the other hands a body out in pieces.
 */
#include "core/outbound/shadowtls/record_io.hpp"

#include <algorithm>
#include <cstring>

namespace kelvra::shadowtls {

namespace asio = boost::asio;

Error unexpected_eof() { return io_error(IoErrorKind::UnexpectedEof, "unexpected eof"); }
Error write_zero() { return io_error(IoErrorKind::WriteZero, "failed to write whole data"); }

namespace {
asio::awaitable<Status> fill(AsyncStream& stream, std::span<std::uint8_t> buf) {
  // An empty buffer returns at once, so a record of length 0 needs only its head.
  while (!buf.empty()) {
    auto n = co_await stream.read_some(buf);
    if (!n) co_return fail(std::move(n.error()));
    if (*n == 0) co_return fail(unexpected_eof());
    buf = buf.subspan(*n);
  }
  co_return Status{};
}
}  // namespace

asio::awaitable<Result<RecordHead>> read_record(AsyncStream& stream, std::vector<std::uint8_t>& body) {
  std::array<std::uint8_t, 5> head{};
  if (auto s = co_await fill(stream, head); !s) co_return fail(std::move(s.error()));
  // The length is big-endian: bytes 0x01 and 0x02 give 258.
  RecordHead h{head[0], {head[1], head[2]}, static_cast<std::uint16_t>((head[3] << 8) | head[4])};
  body.resize(h.length);
  if (auto s = co_await fill(stream, body); !s) co_return fail(std::move(s.error()));
  co_return h;
}

void put_record(std::vector<std::uint8_t>& wire, std::uint8_t type, std::span<const std::uint8_t, 2> version,
                std::span<const std::uint8_t> prefix, std::span<const std::uint8_t> body) {
  const std::size_t length = prefix.size() + body.size();
  // The length must fit 16 bits, as higher bits are cut off. An 8-byte prefix with 16384 data
  // bytes gives 16392, sent as 0x40 0x08. Neither span may point into `wire`, which is overwritten
  // first.
  wire.assign(
      {type, version[0], version[1], static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
  wire.insert(wire.end(), prefix.begin(), prefix.end());
  wire.insert(wire.end(), body.begin(), body.end());
}

std::size_t copy_out(std::span<const std::uint8_t> from, std::size_t& taken, std::span<std::uint8_t> to) {
  // `taken` must not exceed the size of `from`, or the subtraction wraps.
  const std::size_t n = std::min(to.size(), from.size() - taken);
  std::memcpy(to.data(), from.data() + taken, n);
  taken += n;
  return n;
}

asio::awaitable<Status> write_record(AsyncStream& stream, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    auto n = co_await stream.write_some(bytes);
    if (!n) co_return fail(std::move(n.error()));
    if (*n == 0) co_return fail(write_zero());
    bytes = bytes.subspan(*n);
  }
  co_return Status{};
}

}  // namespace kelvra::shadowtls
