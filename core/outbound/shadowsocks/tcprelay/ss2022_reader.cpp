/*
 * Opens the server's half of the stream as a state machine: the header leads to a data chunk, a
 * data chunk to a length, and a length to the next data chunk. The caller asks wanted(), gathers
 * exactly that many bytes and passes them to process(), or for a data chunk to
 * process_data_into(). The header step creates the cipher that the later steps share, so the steps
 * must run in stream order.
 */
#include "core/outbound/shadowsocks/tcprelay/ss2022_reader.hpp"

#include "core/outbound/shadowsocks/tcprelay/ss2022_error.hpp"

namespace kelvra::shadowsocks {
namespace {

std::uint64_t get_be(std::span<const std::uint8_t> p) {
  std::uint64_t v = 0;
  // Most significant byte first: 0x01 0x02 gives 258.
  for (auto b : p) v = v << 8 | b;
  return v;
}

constexpr std::uint8_t kServerStreamType = 1;

}  // namespace

Result<Ss2022TcpReader> Ss2022TcpReader::create(SsMethod method, std::span<const std::uint8_t> key, UnixClock clock) {
  if (auto ok = check_ss2022_keys(method, key, {}); !ok) return fail(std::move(ok.error()));
  return Ss2022TcpReader(method, {key.begin(), key.end()}, std::move(clock));
}

Ss2022TcpReader::Ss2022TcpReader(SsMethod method, std::vector<std::uint8_t> key, UnixClock clock)
    : method_(method), key_(std::move(key)), clock_(std::move(clock)), salt_size_(method_info(method).iv_size) {}

std::size_t Ss2022TcpReader::wanted() const {
  switch (state_) {
    case State::Header: return header_size();
    case State::Length: return 2 + crypto::kAeadTagSize;
    // A chunk of length 0 still has its tag, so this step wants 16 bytes even then.
    case State::Data: return chunk_size_ + crypto::kAeadTagSize;
  }
  return 0;
}

Result<std::span<std::uint8_t>> Ss2022TcpReader::process(std::span<std::uint8_t> bytes) {
  switch (state_) {
    case State::Header: return open_header(bytes);
    case State::Length:
      if (!cipher_->open_next(bytes)) return fail(ss2022_tcp_error(Ss2022TcpErrorKind::DecryptLengthError));
      chunk_size_ = std::size_t(get_be(bytes.first(2)));
      state_ = State::Data;
      return std::span<std::uint8_t>();
    case State::Data: return process_data_into(bytes, bytes.first(bytes.size() - crypto::kAeadTagSize));
  }
  return std::span<std::uint8_t>();
}

Result<std::span<std::uint8_t>> Ss2022TcpReader::process_data_into(std::span<const std::uint8_t> bytes,
                                                                   std::span<std::uint8_t> plain) {
  if (!cipher_->open_next(bytes, plain)) return fail(ss2022_tcp_error(Ss2022TcpErrorKind::DecryptDataError));
  // Reached only when the tag was right, so the count covers opened chunks alone.
  ++data_chunks_;
  state_ = State::Length;
  return plain;
}

Result<std::span<std::uint8_t>> Ss2022TcpReader::open_header(std::span<std::uint8_t> bytes) {
  // The server salt leads in the clear, and the session cipher depends on it; that is why no
  // cipher exists before this step.
  auto aead = ss2022_tcp_session_cipher(method_, key_, bytes.first(salt_size_));
  if (!aead) return fail(std::move(aead.error()));
  cipher_.emplace(std::move(*aead));
  const auto sealed = bytes.subspan(salt_size_);
  if (!cipher_->open_next(sealed)) return fail(ss2022_tcp_error(Ss2022TcpErrorKind::DecryptHeaderChunkError));
  // The sealed part was opened in place: type at 0, timestamp at 1, echoed salt at 9, length
  // behind the salt. With a 16-byte salt that is 27 bytes, and 43 with the tag.
  const std::uint8_t type = sealed[0];
  if (type != kServerStreamType) return fail(ss2022_invalid_stream_type(kServerStreamType, type));
  const std::uint64_t timestamp = get_be(sealed.subspan(1, 8));
  const std::uint64_t now = clock_();
  const std::int64_t diff = std::int64_t(timestamp - now);
  // Both limits are inclusive: a difference of 30 or -30 passes, 31 fails.
  if (diff > kSs2022MaxTimeSkew || diff < -kSs2022MaxTimeSkew) return fail(ss2022_invalid_timestamp(timestamp, now));
  const auto salt = sealed.subspan(9, salt_size_);
  // Copied because `bytes` belongs to the caller, while the salt is compared only after the first
  // data chunk.
  request_salt_.assign(salt.begin(), salt.end());
  chunk_size_ = std::size_t(get_be(sealed.subspan(9 + salt_size_, 2)));
  // The header already gave the first chunk's length, so no length step comes before it.
  state_ = State::Data;
  return std::span<std::uint8_t>();
}

}  // namespace kelvra::shadowsocks
