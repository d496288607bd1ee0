/*
 * Lays out the request header and seals bytes into chunks. The header is built as plain bytes,
 * which the caller feeds to seal_chunk() until all are taken; later payload goes to seal_chunk()
 * directly. Only the first chunk puts the salt prefix, type and timestamp in front. One cipher
 * seals all pieces in sequence, so the output must be sent in the order it was appended.
 */
#include "core/outbound/shadowsocks/tcprelay/ss2022_writer.hpp"

#include <algorithm>
#include <array>

#include "core/crypto/fast_random.hpp"

namespace kelvra::shadowsocks {
namespace {

void put_be(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
  // Most significant byte first: 900 in two bytes is 0x03 0x84.
  for (int i = bytes - 1; i >= 0; --i) out.push_back(std::uint8_t(v >> (8 * i)));
}

}  // namespace

Result<Ss2022TcpWriter> Ss2022TcpWriter::create(SsMethod method, std::span<const std::uint8_t> key,
                                                IdentityKeySpan identity_keys, std::span<const std::uint8_t> salt,
                                                UnixClock clock) {
  if (auto ok = check_ss2022_keys(method, key, identity_keys); !ok) return fail(std::move(ok.error()));
  auto aead = ss2022_tcp_session_cipher(method, key, salt);
  if (!aead) return fail(std::move(aead.error()));
  // The salt must come first, since the server needs it before it can open anything; the identity
  // headers go behind it.
  std::vector<std::uint8_t> prefix(salt.begin(), salt.end());
  append_tcp_identity_headers(method, key, identity_keys, salt, prefix);
  return Ss2022TcpWriter(std::move(*aead), {salt.begin(), salt.end()}, std::move(prefix), std::move(clock));
}

void Ss2022TcpWriter::append_sealed(std::span<const std::uint8_t> plain, std::vector<std::uint8_t>& out) {
  // Sealed from the caller's bytes straight into `out`: no copy of the plaintext first.
  const std::size_t at = out.size();
  // Growing may move the storage, so the span is taken afterwards and `plain` must not point into
  // `out`.
  out.resize(at + plain.size() + crypto::kAeadTagSize);
  cipher_.seal_next(plain, std::span(out).subspan(at));
}

std::size_t Ss2022TcpWriter::seal_chunk(std::span<const std::uint8_t> payload, std::vector<std::uint8_t>& out) {
  // The length field has two bytes, so a longer payload is cut here and the caller passes the rest
  // again.
  const std::size_t n = std::min(payload.size(), kSs2022MaxChunk);
  // The first chunk's head: type, timestamp and length; later ones: the length alone.
  std::array<std::uint8_t, 11> head{};
  // Ends at 11 for the first chunk (1 + 8 + 2) and at 2 for later ones.
  std::size_t head_size = 0;
  auto put = [&](std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) head[head_size++] = std::uint8_t(v >> (8 * i));
  };
  if (first_chunk_) {
    out.insert(out.end(), prefix_.begin(), prefix_.end());
    prefix_.clear();
    head[head_size++] = 0;  // client request
    // Read when the first chunk is sealed, not at creation, so waiting before the first write does
    // not age the timestamp.
    put(clock_(), 8);
    first_chunk_ = false;
  }
  put(n, 2);
  // Room for two tags, as the head and the payload are sealed separately.
  out.reserve(out.size() + head_size + n + 2 * crypto::kAeadTagSize);
  append_sealed(std::span(head).first(head_size), out);
  append_sealed(payload.first(n), out);
  return n;
}

std::size_t random_padding_length(std::size_t first_payload_length) {
  // No padding is needed once payload follows; the length field is still written, as 0.
  return first_payload_length == 0 ? crypto::fast_random_upto(900) : 0;
}

Result<std::vector<std::uint8_t>> build_ss2022_request_header(const Address& destination,
                                                              std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> header;
  const std::size_t padding = random_padding_length(payload.size());
  header.reserve(serialized_length(destination) + 2 + padding + payload.size());
  if (auto ok = write_address(destination, header); !ok) return fail(std::move(ok.error()));
  put_be(header, padding, 2);
  header.resize(header.size() + padding, 0);
  header.insert(header.end(), payload.begin(), payload.end());
  return header;
}

}  // namespace kelvra::shadowsocks
