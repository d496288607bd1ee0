/*
 * Runs the 2022 writer and reader over an inner stream. A write seals chunks and sends them before
 * it returns; a read hands out leftover plaintext first, then fetches and opens one reader step at
 * a time until there is data or the end. Both halves are held as results, so a key error from
 * their creation comes out at the first read or write. Reads also use the writer's salt, which the
 * server must have echoed.
 */
#include "core/outbound/shadowsocks/tcprelay/ss2022_stream.hpp"

#include <algorithm>
#include <optional>

#include "core/crypto/random.hpp"
#include "core/outbound/shadowsocks/tcprelay/ss2022_error.hpp"
#include "core/outbound/shadowsocks/tcprelay/ss2022_reader.hpp"
#include "core/outbound/shadowsocks/tcprelay/ss2022_writer.hpp"

namespace kelvra {
namespace {

namespace asio = boost::asio;

class Ss2022ClientStream final : public AsyncStream {
 public:
  Ss2022ClientStream(StreamPtr inner, Address destination, Result<Ss2022TcpWriter> writer,
                     Result<Ss2022TcpReader> reader)
      : inner_(std::move(inner)), destination_(std::move(destination)),
        writer_(std::move(writer)), reader_(std::move(reader)) {}

  asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override {
    // The stored error is copied, not moved out, so later reads fail with it too.
    if (!reader_) co_return fail(reader_.error());
    for (;;) {
      if (!pending_.empty()) {
        const std::size_t n = std::min(buf.size(), pending_.size());
        std::copy_n(pending_.begin(), n, buf.begin());
        pending_ = pending_.subspan(n);
        co_return n;
      }
      if (ended_) co_return std::size_t{0};
      auto step = co_await read_step();
      if (!step) co_return fail(std::move(step.error()));
      if (!salt_verified_ && reader_->data_chunks() > 0) {
        if (!std::ranges::equal(reader_->request_salt(), writer_->salt()))
          co_return fail(ss2022_tcp_error(Ss2022TcpErrorKind::UnmatchedSalt));
        salt_verified_ = true;
      }
    }
  }

  asio::awaitable<Result<std::size_t>> write_some(std::span<const std::uint8_t> buf) override {
    if (!writer_) co_return fail(writer_.error());
    // An empty first write gets in here as well, which lets a caller send the destination before
    // it has payload.
    if (!established_) {
      auto header = build_ss2022_request_header(destination_, buf);
      if (!header) co_return fail(std::move(header.error()));
      std::span<const std::uint8_t> rest(*header);
      while (!rest.empty()) {
        // Each chunk is sent before the next is sealed, so the buffer holds one chunk at a time.
        out_.clear();
        rest = rest.subspan(writer_->seal_chunk(rest, out_));
        if (auto ok = co_await write_all(*inner_, out_); !ok) co_return fail(std::move(ok.error()));
      }
      established_ = true;
      // All of `buf` went into the header, however many chunks that took. Later writes take one
      // chunk at most: of 70000 bytes they report 65535, and the caller must write the rest.
      co_return buf.size();
    }
    out_.clear();
    const std::size_t n = writer_->seal_chunk(buf, out_);
    if (auto ok = co_await write_all(*inner_, out_); !ok) co_return fail(std::move(ok.error()));
    co_return n;
  }

  asio::awaitable<Status> flush() override { co_return co_await inner_->flush(); }
  asio::awaitable<Status> shutdown() override { co_return co_await inner_->shutdown(); }
  Result<asio::ip::tcp::endpoint> local_endpoint() const override {
    return inner_->local_endpoint();
  }
  std::size_t relay_buffer_size() const override { return kSs2022RelayBufferSize; }
  asio::any_io_executor get_executor() override { return inner_->get_executor(); }

 private:
  // Reads and opens one step of the reader; a data chunk's plaintext becomes pending.
  asio::awaitable<Status> read_step() {
    const std::size_t want = reader_->wanted();
    // Sized to exactly one step, so no read takes bytes of the next step and nothing has to be
    // carried over.
    in_.resize(want);
    std::size_t got = 0;
    while (got < want) {
      auto n = co_await inner_->read_some(std::span(in_).subspan(got));
      if (!n) co_return fail(std::move(n.error()));
      if (*n == 0) break;
      got += *n;
    }
    if (got < want) {
      // Zero bytes where a length is due end the stream cleanly. Zero bytes where a data chunk is
      // due, or 5 of the 18 bytes of a length, are an early end.
      if (got == 0 && reader_->at_boundary()) {
        ended_ = true;
        co_return Status{};
      }
      if (reader_->expects_header()) co_return fail(ss2022_header_too_short(want, got));
      co_return fail(early_eof());
    }
    auto plain = reader_->process(in_);
    if (!plain) co_return fail(std::move(plain.error()));
    // Empty after a header or a length, which makes the loop in read_some() take another step.
    pending_ = *plain;
    co_return Status{};
  }

  StreamPtr inner_;
  Address destination_;
  Result<Ss2022TcpWriter> writer_;
  Result<Ss2022TcpReader> reader_;
  bool established_ = false;
  bool salt_verified_ = false;
  bool ended_ = false;
  std::vector<std::uint8_t> out_;
  std::vector<std::uint8_t> in_;
  // A view into in_, which read_step() overwrites; the next step may run only once this is empty.
  std::span<const std::uint8_t> pending_;
};

}  // namespace

StreamPtr make_ss2022_client_stream(StreamPtr inner, SsMethod method,
                                    std::span<const std::uint8_t> key, IdentityKeySpan identity_keys,
                                    Address destination, UnixClock clock) {
  std::vector<std::uint8_t> salt(method_info(method).iv_size);
  // The session cipher is derived from the key and this salt, so each stream needs a new one: a
  // repeated salt would repeat the key together with its nonces.
  crypto::random_bytes(salt);
  // Neither result is checked here; the stream reports a failure later. The writer gets a copy of
  // the clock because the reader takes the original.
  auto writer = Ss2022TcpWriter::create(method, key, identity_keys, salt, clock);
  auto reader = Ss2022TcpReader::create(method, key, std::move(clock));
  return std::make_unique<Ss2022ClientStream>(std::move(inner), std::move(destination),
                                              std::move(writer), std::move(reader));
}

}  // namespace kelvra
