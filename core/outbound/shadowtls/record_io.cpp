#include "core/outbound/shadowtls/record_io.hpp"

namespace kelvra::shadowtls {

namespace asio = boost::asio;

Error unexpected_eof() { return io_error(IoErrorKind::UnexpectedEof, "unexpected eof"); }
Error write_zero() { return io_error(IoErrorKind::WriteZero, "failed to write whole data"); }

namespace {
asio::awaitable<Status> fill(AsyncStream& stream, std::span<std::uint8_t> buf) {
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
  RecordHead h{head[0], {head[1], head[2]}, static_cast<std::uint16_t>((head[3] << 8) | head[4])};
  body.resize(h.length);
  if (auto s = co_await fill(stream, body); !s) co_return fail(std::move(s.error()));
  co_return h;
}

std::vector<std::uint8_t> record_wire(std::uint8_t type, std::span<const std::uint8_t, 2> version,
                                      std::span<const std::uint8_t> body) {
  std::vector<std::uint8_t> wire;
  wire.reserve(5 + body.size());
  wire.push_back(type);
  wire.push_back(version[0]);
  wire.push_back(version[1]);
  wire.push_back(static_cast<std::uint8_t>(body.size() >> 8));
  wire.push_back(static_cast<std::uint8_t>(body.size()));
  wire.insert(wire.end(), body.begin(), body.end());
  return wire;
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
