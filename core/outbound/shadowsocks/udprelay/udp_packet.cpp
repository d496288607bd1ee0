/*
 * Builds and opens single UDP packets for the plain, stream, AEAD and 2022 method families.
 * Encryption chooses a random prefix where the method needs one, then appends prefix, address and
 * payload to the caller's vector and transforms them there. Decryption works inside the received
 * bytes and ends in finish, which parses the address and slides the payload to the front. The 2022
 * methods also carry session ids, packet ids and a timestamp, and take their ciphers from the
 * per-thread cache.
 */
#include "core/outbound/shadowsocks/udprelay/udp_packet.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "core/crypto/aes_block.hpp"
#include "core/crypto/kdf.hpp"
#include "core/crypto/random.hpp"
#include "core/crypto/stream_cipher.hpp"
#include "core/outbound/shadowsocks/tcprelay/ss2022_writer.hpp"
#include "core/outbound/shadowsocks/udprelay/session_cipher_cache.hpp"
#include "core/outbound/shadowsocks/udprelay/udp_error.hpp"

namespace kelvra::shadowsocks {
namespace {

using crypto::kAeadTagSize;
// Bytes read, not owned.
using ByteView = std::span<const std::uint8_t>;

// Session id and packet id, 8 bytes each, which together fill exactly one AES block.
constexpr std::size_t kSeparateHeaderSize = 16;
constexpr std::size_t kXNonceSize = 24;
// The longest random prefix of any method: a 32-byte salt (the extended nonce is 24).
constexpr std::size_t kMaxRandomPrefix = 32;
constexpr std::uint8_t kClientType = 0;
constexpr std::uint8_t kServerType = 1;
constexpr std::string_view kAeadSubkeyInfo = "ss-subkey";

// Selects between the two 2022 layouts: AES methods have a separately encrypted id header, and the
// rest of that family carry an extended nonce with the ids inside the sealed part.
bool is_aes_2022(SsMethod m) { return m == SsMethod::Blake3Aes128Gcm || m == SsMethod::Blake3Aes256Gcm; }

// Writes the low `bytes` bytes, highest first, so 0x0102 in two bytes becomes 01 02. Higher bits
// are dropped, so the value must fit the field.
void put_be(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(std::uint8_t(v >> (8 * i)));
}

// Takes at most 8 bytes meaningfully, since in a longer field the leading bytes would be shifted
// out.
std::uint64_t get_be(ByteView p) {
  std::uint64_t v = 0;
  for (auto b : p) v = v << 8 | b;
  return v;
}

// Moves [from, from + n) of `packet` to its start.
void move_to_front(std::span<std::uint8_t> packet, std::size_t from, std::size_t n) {
  // Source and destination can overlap when the payload is longer than the prefix, hence memmove.
  if (n > 0 && from > 0) std::memmove(packet.data(), packet.data() + from, n);
}

// Derives a subkey from the master key and this packet's salt, so a cipher serves one packet only.
// The method must be of the AEAD family, because std::get throws if `cipher` holds another
// alternative.
Result<std::unique_ptr<crypto::Aead>> aead_udp_cipher(SsMethod method, ByteView key, ByteView salt) {
  const auto& info = method_info(method);
  std::vector<std::uint8_t> subkey(info.key_size);
  static constexpr auto kInfo = kAeadSubkeyInfo;
  crypto::hkdf_sha1(key, salt, {reinterpret_cast<const std::uint8_t*>(kInfo.data()), kInfo.size()}, subkey);
  return crypto::make_aead(std::get<crypto::AeadAlgorithm>(info.cipher), subkey);
}

// Reads the address at `at` and moves what follows it (the payload, up to `end`) to
// the front.
Result<DecodedUdpPacket> finish(std::span<std::uint8_t> packet, std::size_t at, std::size_t end) {
  // The view stops at `end`, which keeps a trailing tag from being parsed as address or payload.
  ByteReader reader{ByteView(packet).first(end), at};
  auto address = decode_address(reader);
  if (!address) return fail(udp_invalid_address(address.error()));
  // With a 16-byte IV and a 7-byte address in a 123-byte packet, the reader stands at 23 and 100
  // payload bytes move to the front. The address has been decoded by then, so overwriting its
  // bytes does no harm.
  const std::size_t length = end - reader.position;
  move_to_front(packet, reader.position, length);
  return DecodedUdpPacket{length, std::move(*address), std::nullopt};
}

// Appends the encoded address to `out` as well as reporting failure, so callers must not write it
// again.
Status check_address(const Address& target, std::vector<std::uint8_t>& out) { return write_address(target, out); }

// --- 2022 ------------------------------------------------------------------------------

Status encrypt_2022(SsMethod method, ByteView key, IdentityKeySpan identity_keys, const Address& target,
                    std::uint64_t session_id, std::uint64_t packet_id, ByteView payload, std::vector<std::uint8_t>& out,
                    std::uint64_t now, ByteView xnonce) {
  const std::size_t padding = random_padding_length(payload.size());
  const std::size_t start = out.size();
  std::size_t sealed_from = 0;
  // A plain copy of the header is kept because the nonce is taken from it, while the copy in `out`
  // ends up encrypted.
  std::array<std::uint8_t, kSeparateHeaderSize> header{};
  if (is_aes_2022(method)) {
    for (std::size_t i = 0; i < 8; ++i) header[i] = std::uint8_t(session_id >> (56 - 8 * i));
    for (std::size_t i = 0; i < 8; ++i) header[8 + i] = std::uint8_t(packet_id >> (56 - 8 * i));
    out.insert(out.end(), header.begin(), header.end());
    // Identity headers sit between the id header and the sealed part, so sealing has to start
    // after them.
    append_udp_identity_headers(key, identity_keys, header, out);
    sealed_from = out.size();
  } else {
    out.insert(out.end(), xnonce.begin(), xnonce.end());
    sealed_from = out.size();
    // Here the ids lie behind the nonce and are sealed with the body.
    put_be(out, session_id, 8);
    put_be(out, packet_id, 8);
  }
  out.push_back(kClientType);
  put_be(out, now, 8);
  put_be(out, padding, 2);
  out.resize(out.size() + padding, 0);
  if (auto ok = write_address(target, out); !ok) {
    out.resize(start);
    return ok;
  }
  out.insert(out.end(), payload.begin(), payload.end());
  // The tag's room is added before any span is taken, since growing the vector later could leave
  // spans dangling.
  out.resize(out.size() + kAeadTagSize);

  // The ChaCha ciphers do not depend on the session: one cache entry serves all.
  auto cipher = udp_session_cipher(method, key, is_aes_2022(method) ? session_id : 0);
  if (!cipher) {
    out.resize(start);
    return fail(std::move(cipher.error()));
  }
  // For an AES method with no identity keys, no padding, a 7-byte address and 100 payload bytes,
  // the sealed plaintext is 1 + 8 + 2 + 7 + 100 = 118 bytes. The tag makes it 134 and the header
  // brings the packet to 150.
  const auto sealed = std::span(out).subspan(sealed_from);
  const std::size_t n = sealed.size() - kAeadTagSize;
  // The 12-byte nonce is the header from byte 4 on: the low half of the session id and the whole
  // packet id. A packet id must therefore not repeat within a session.
  if (is_aes_2022(method)) {
    (*cipher)->seal(ByteView(header).subspan(4), {}, sealed.first(n), sealed.subspan(n).first<kAeadTagSize>());
    // With identity keys present, the first of them encrypts the id header instead of the user
    // key.
    const std::span<const std::uint8_t> header_key = identity_keys.empty() ? key : ByteView(identity_keys.front());
    if (auto aes = crypto::AesBlockCipher::create(header_key))
      aes->encrypt(std::span(out).subspan(start).first<kSeparateHeaderSize>());
  } else {
    (*cipher)->seal(xnonce.first(kXNonceSize), {}, sealed.first(n), sealed.subspan(n).first<kAeadTagSize>());
  }
  return {};
}

Result<DecodedUdpPacket> decrypt_2022(SsMethod method, ByteView key, std::span<std::uint8_t> packet,
                                      std::uint64_t now) {
  const std::size_t minimum = ss2022_min_reply_size(method);
  // This check comes first because the fixed-size spans and the subtractions below rely on it.
  if (packet.size() < minimum) return fail(udp_2022_too_short(minimum, packet.size()));

  Ss2022ReplyIds ids;
  std::size_t body = 0;  // where the fields after the identifiers start
  if (is_aes_2022(method)) {
    auto aes = crypto::AesBlockCipher::create(key);
    if (!aes) return fail(udp_2022_decrypt_failed());
    // The header must be decrypted before anything else, as it yields both the session id that
    // selects the cipher and the nonce bytes.
    aes->decrypt(packet.first<kSeparateHeaderSize>());
    ids.server_session_id = get_be(packet.subspan(0, 8));
    ids.packet_id = get_be(packet.subspan(8, 8));
    // Replies are sealed under the server's session id, so this is a different cache entry from
    // the one used for sending.
    auto cipher = udp_session_cipher(method, key, ids.server_session_id);
    if (!cipher) return fail(std::move(cipher.error()));
    const auto sealed = packet.subspan(kSeparateHeaderSize);
    // Cannot underflow: the smallest AES reply has 51 bytes, which leaves 51 - 16 - 16 = 19 for
    // the fixed fields.
    const std::size_t n = sealed.size() - kAeadTagSize;
    if (!(*cipher)->open(ByteView(packet).subspan(4, 12), {}, sealed.first(n),
                         ByteView(sealed).subspan(n).first<kAeadTagSize>()))
      return fail(udp_2022_decrypt_failed());
    body = kSeparateHeaderSize;
  } else {
    // Session id 0 matches the encrypting side, so both directions share one cached cipher.
    auto cipher = udp_session_cipher(method, key, 0);
    if (!cipher) return fail(std::move(cipher.error()));
    const auto sealed = packet.subspan(kXNonceSize);
    const std::size_t n = sealed.size() - kAeadTagSize;
    if (!(*cipher)->open(ByteView(packet).first(kXNonceSize), {}, sealed.first(n),
                         ByteView(sealed).subspan(n).first<kAeadTagSize>()))
      return fail(udp_2022_decrypt_failed());
    // These ids are inside the sealed part and can be read only once it has been opened.
    ids.server_session_id = get_be(packet.subspan(kXNonceSize, 8));
    ids.packet_id = get_be(packet.subspan(kXNonceSize + 8, 8));
    body = kXNonceSize + 16;
  }
  // The minimum size covers every fixed field below.
  const std::size_t end = packet.size() - kAeadTagSize;
  const std::uint8_t type = packet[body];
  // A client packet sent back to us has type 0 and stops here.
  if (type != kServerType) return fail(udp_invalid_socket_type(kServerType, type));
  const std::uint64_t timestamp = get_be(packet.subspan(body + 1, 8));
  // Unsigned subtraction followed by the cast gives a signed distance: a timestamp of 1000 at time
  // 1010 gives -10. A distance equal to the limit is still accepted.
  const std::int64_t diff = std::int64_t(timestamp - now);
  if (diff > kSs2022MaxTimeSkew || diff < -kSs2022MaxTimeSkew) return fail(udp_invalid_timestamp(timestamp, now));
  ids.client_session_id = get_be(packet.subspan(body + 9, 8));
  // Offsets from `body` are type 0, timestamp 1, client session id 9, padding length 17 and
  // padding 19.
  const std::size_t padding = std::size_t(get_be(packet.subspan(body + 17, 2)));
  const std::size_t address_at = body + 19 + padding;
  // The padding length comes from the packet and can reach 65,535, so it is checked before use. In
  // a 60-byte AES reply `end` is 44, and padding of 20 would put the address at 55, which reports
  // a minimum of 51 + 20 = 71.
  if (address_at > end) return fail(udp_2022_too_short(minimum + padding, packet.size()));
  auto decoded = finish(packet, address_at, end);
  if (!decoded) return decoded;
  // finish leaves the ids empty, so they are attached here for the session's reply checks.
  decoded->ids = ids;
  return decoded;
}

}  // namespace

std::size_t ss2022_min_reply_size(SsMethod method) {
  // type 1 + timestamp 8 + client session id 8 + padding length 2 + tag
  constexpr std::size_t kFields = 1 + 8 + 8 + 2 + kAeadTagSize;
  // Gives 16 + 35 = 51 for the AES methods and 24 + 16 + 35 = 75 for the others, with an empty
  // address and payload not yet counted.
  return is_aes_2022(method) ? kSeparateHeaderSize + kFields : kXNonceSize + 16 + kFields;
}

// Counts the bytes added around address and payload, leaving out the random padding of the 2022
// methods.
std::size_t udp_packet_overhead(SsMethod method, std::size_t identity_key_count) {
  const auto& info = method_info(method);
  switch (info.family) {
    case SsMethodFamily::None: return 0;
    case SsMethodFamily::Stream: return info.iv_size;
    case SsMethodFamily::Aead: return info.iv_size + kAeadTagSize;
    case SsMethodFamily::Aead2022: break;
  }
  // Requests lack the client session id field of replies, so the fields take 27 bytes. An AES
  // method with one identity key thus adds 16 * 2 + 27 = 59.
  constexpr std::size_t kFields = 1 + 8 + 2 + kAeadTagSize;
  return is_aes_2022(method) ? kSeparateHeaderSize * (1 + identity_key_count) + kFields : kXNonceSize + 16 + kFields;
}

// The bytes of the random prefix: IV, salt or extended nonce.
static std::size_t random_prefix_size(SsMethod method) {
  const auto& info = method_info(method);
  switch (info.family) {
    case SsMethodFamily::Stream:
    case SsMethodFamily::Aead: return info.iv_size;
    // AES methods need no random prefix because their nonce comes from the ids.
    case SsMethodFamily::Aead2022: return is_aes_2022(method) ? 0 : kXNonceSize;
    case SsMethodFamily::None: break;
  }
  return 0;
}

Status encrypt_udp_packet(SsMethod method, std::span<const std::uint8_t> key, IdentityKeySpan identity_keys,
                          const Address& target, std::uint64_t session_id, std::uint64_t packet_id,
                          std::span<const std::uint8_t> payload, std::vector<std::uint8_t>& out, std::uint64_t now) {
  std::array<std::uint8_t, kMaxRandomPrefix> prefix{};
  const std::size_t prefix_size = random_prefix_size(method);
  if (prefix_size > prefix.size())
    return fail(io_other("random prefix too long for " + std::string(method_info(method).name)));
  // Only the part the method uses is filled and passed on, since the callee insists on the exact
  // size.
  const auto random = std::span(prefix).first(prefix_size);
  crypto::public_random_bytes(random);  // the packet's salt or nonce, sent in the clear
  return encrypt_udp_packet_with_prefix(method, key, identity_keys, target, session_id, packet_id, payload, out, now,
                                        random);
}

Status encrypt_udp_packet_with_prefix(SsMethod method, std::span<const std::uint8_t> key, IdentityKeySpan identity_keys,
                                      const Address& target, std::uint64_t session_id, std::uint64_t packet_id,
                                      std::span<const std::uint8_t> payload, std::vector<std::uint8_t>& out,
                                      std::uint64_t now, std::span<const std::uint8_t> random_prefix) {
  const auto& info = method_info(method);
  // Checked before `out` is touched, so a wrong prefix leaves the buffer unchanged.
  if (random_prefix.size() != random_prefix_size(method))
    return fail(io_other("wrong random prefix size for " + std::string(info.name)));
  // This reserves capacity only, to spare reallocations while appending; a larger packet still
  // grows the vector.
  out.reserve(out.size() + udp_packet_overhead(method, identity_keys.size()) + 900 + serialized_length(target) +
              payload.size());
  // Packets are appended, so earlier contents of `out` stay, and the failure paths that resize to
  // `start` remove just this packet.
  const std::size_t start = out.size();
  switch (info.family) {
    case SsMethodFamily::None: {
      if (auto ok = check_address(target, out); !ok) return ok;
      out.insert(out.end(), payload.begin(), payload.end());
      return {};
    }
    case SsMethodFamily::Stream: {
      const ByteView iv = random_prefix;
      out.insert(out.end(), iv.begin(), iv.end());
      if (auto ok = check_address(target, out); !ok) {
        out.resize(start);
        return ok;
      }
      out.insert(out.end(), payload.begin(), payload.end());
      // The IV stays readable at the front, as the receiver needs it to build the same cipher;
      // address and payload are enciphered as one run.
      auto cipher = crypto::make_stream_cipher(std::get<crypto::StreamCipherAlgorithm>(info.cipher), key, iv,
                                               crypto::CipherDirection::Encrypt);
      if (!cipher) {
        out.resize(start);
        return fail(std::move(cipher.error()));
      }
      (*cipher)->apply(std::span(out).subspan(start + iv.size()));
      return {};
    }
    case SsMethodFamily::Aead: {
      const ByteView salt = random_prefix;
      out.insert(out.end(), salt.begin(), salt.end());
      if (auto ok = check_address(target, out); !ok) {
        out.resize(start);
        return ok;
      }
      out.insert(out.end(), payload.begin(), payload.end());
      out.resize(out.size() + kAeadTagSize);
      auto cipher = aead_udp_cipher(method, key, salt);
      if (!cipher) {
        out.resize(start);
        return fail(std::move(cipher.error()));
      }
      // The salt stays outside the sealed range because the receiver derives the subkey from it.
      const auto sealed = std::span(out).subspan(start + salt.size());
      const std::size_t n = sealed.size() - kAeadTagSize;
      // A constant nonce works here because each salt gives its own subkey, and that subkey seals
      // a single packet.
      static constexpr std::array<std::uint8_t, crypto::kAeadMaxNonceSize> kZeroNonce{};
      (*cipher)->seal(ByteView(kZeroNonce).first((*cipher)->nonce_size()), {}, sealed.first(n),
                      sealed.subspan(n).first<kAeadTagSize>());
      return {};
    }
    case SsMethodFamily::Aead2022:
      return encrypt_2022(method, key, identity_keys, target, session_id, packet_id, payload, out, now, random_prefix);
  }
  return {};
}

Result<DecodedUdpPacket> decrypt_udp_packet(SsMethod method, std::span<const std::uint8_t> key,
                                            std::span<std::uint8_t> packet, std::uint64_t now) {
  const auto& info = method_info(method);
  switch (info.family) {
    case SsMethodFamily::None: return finish(packet, 0, packet.size());
    case SsMethodFamily::Stream: {
      // A packet of exactly the IV size passes this check and is left to the address decoder.
      if (packet.size() < info.iv_size) return fail(udp_stream_too_short(info.iv_size, packet.size()));
      auto cipher = crypto::make_stream_cipher(std::get<crypto::StreamCipherAlgorithm>(info.cipher), key,
                                               packet.first(info.iv_size), crypto::CipherDirection::Decrypt);
      if (!cipher) return fail(std::move(cipher.error()));
      (*cipher)->apply(packet.subspan(info.iv_size));
      return finish(packet, info.iv_size, packet.size());
    }
    case SsMethodFamily::Aead: {
      if (packet.size() < info.iv_size) return fail(udp_aead_too_short_for_salt(info.iv_size, packet.size()));
      // The earlier salt check keeps this subtraction from wrapping: a 40-byte packet with a
      // 32-byte salt leaves 8, too few for a tag.
      if (packet.size() - info.iv_size < kAeadTagSize)
        return fail(udp_aead_too_short_for_tag(packet.size() - info.iv_size));
      auto cipher = aead_udp_cipher(method, key, packet.first(info.iv_size));
      if (!cipher) return fail(std::move(cipher.error()));
      const auto sealed = packet.subspan(info.iv_size);
      const std::size_t n = sealed.size() - kAeadTagSize;
      static constexpr std::array<std::uint8_t, crypto::kAeadMaxNonceSize> kZeroNonce{};
      if (!(*cipher)->open(ByteView(kZeroNonce).first((*cipher)->nonce_size()), {}, sealed.first(n),
                           ByteView(sealed).subspan(n).first<kAeadTagSize>()))
        return fail(udp_aead_decrypt_failed());
      // The end excludes the tag, so the payload length counts plaintext only.
      return finish(packet, info.iv_size, info.iv_size + n);
    }
    case SsMethodFamily::Aead2022: return decrypt_2022(method, key, packet, now);
  }
  // Reached only when the family value matches none of the cases above.
  return fail(udp_aead_decrypt_failed());
}

}  // namespace kelvra::shadowsocks
