/*
 * Derives the session ciphers of the 2022 methods and builds the encrypted identity headers that
 * precede the data. Both work from raw keys whose length must equal the method's key size; the
 * cipher functions check this themselves, while the header functions rely on an earlier
 * check_ss2022_keys. TCP mixes a salt into its subkeys, whereas UDP uses the session id or the key
 * itself. Identity headers form a chain in which each key encrypts a hash of the following one,
 * ending with the user key.
 */
#include "core/outbound/shadowsocks/ss2022_keys.hpp"

#include <algorithm>
#include <array>
#include <chrono>

#include "core/crypto/aes_block.hpp"
#include "core/crypto/blake3.hpp"
#include "core/crypto/chacha_aead.hpp"

namespace kelvra::shadowsocks {
namespace {

// The two contexts keep the derivations apart: the same key and salt give unrelated subkeys for
// session and identity use. The strings are part of the protocol, so changing a character breaks
// agreement with the peer.
constexpr std::string_view kSessionSubkeyContext = "shadowsocks 2022 session subkey";
constexpr std::string_view kIdentitySubkeyContext = "shadowsocks 2022 identity subkey";

bool is_aes(SsMethod m) { return m == SsMethod::Blake3Aes128Gcm || m == SsMethod::Blake3Aes256Gcm; }

// Every method other than Blake3Aes128Gcm maps to AES-256, so callers must have dealt with the
// ChaCha methods before.
crypto::AeadAlgorithm aes_gcm_for(SsMethod m) {
  return m == SsMethod::Blake3Aes128Gcm ? crypto::AeadAlgorithm::Aes128Gcm : crypto::AeadAlgorithm::Aes256Gcm;
}

Error invalid_key(std::string text) { return io_other(std::move(text)); }

// The message gives the label, the method and both lengths, but never the key bytes.
Status check_key_length(SsMethod method, std::span<const std::uint8_t> key, const char* what) {
  const auto& info = method_info(method);
  if (key.size() != info.key_size)
    return fail(invalid_key(std::string(what) + " of " + std::string(info.name) + " must be " +
                            std::to_string(info.key_size) + " bytes, not " + std::to_string(key.size())));
  return {};
}

// BLAKE3 yields 32 bytes by default; the first 16 fill exactly one AES block.
std::array<std::uint8_t, 16> key_hash_prefix(std::span<const std::uint8_t> key) {
  const auto h = crypto::blake3_hash(key);
  std::array<std::uint8_t, 16> out;
  std::copy_n(h.begin(), 16, out.begin());
  return out;
}

// Encrypts the block in place, so the caller's copy changes too, and then appends it to the
// output.
void aes_encrypt_into(std::span<const std::uint8_t> aes_key, std::span<std::uint8_t, 16> block,
                      std::vector<std::uint8_t>& out) {
  // Key lengths were checked, so the cipher always exists.
  if (auto cipher = crypto::AesBlockCipher::create(aes_key)) cipher->encrypt(block);
  out.insert(out.end(), block.begin(), block.end());
}

}  // namespace

// Wall-clock time is needed rather than a steady clock, because the value has to be comparable
// with another machine's timestamp.
std::uint64_t system_unix_time() {
  return std::uint64_t(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

Result<std::unique_ptr<crypto::Aead>> ss2022_tcp_session_cipher(SsMethod method, std::span<const std::uint8_t> key,
                                                                std::span<const std::uint8_t> salt) {
  if (auto ok = check_key_length(method, key, "key"); !ok) return fail(std::move(ok.error()));
  // The subkey is as long as the key, which gives the AEAD the size it expects: 16 bytes for
  // AES-128, 32 for the others.
  std::vector<std::uint8_t> subkey(key.size());
  crypto::blake3_derive_key(kSessionSubkeyContext, {key, salt}, subkey);
  switch (method) {
    case SsMethod::Blake3ChaCha20Poly1305: return crypto::make_aead(crypto::AeadAlgorithm::ChaCha20Poly1305, subkey);
    case SsMethod::Blake3ChaCha8Poly1305: return crypto::make_chacha8_poly1305(subkey);
    default: return crypto::make_aead(aes_gcm_for(method), subkey);
  }
}

Result<std::unique_ptr<crypto::Aead>> ss2022_udp_session_cipher(SsMethod method, std::span<const std::uint8_t> key,
                                                                std::uint64_t session_id) {
  if (auto ok = check_key_length(method, key, "key"); !ok) return fail(std::move(ok.error()));
  // The XChaCha variants return early with the key itself, so session_id has no effect on them;
  // the first argument is the number of rounds.
  switch (method) {
    case SsMethod::Blake3ChaCha20Poly1305: return crypto::make_xchacha_poly1305(20, key);
    case SsMethod::Blake3ChaCha8Poly1305: return crypto::make_xchacha_poly1305(8, key);
    default: break;
  }
  std::array<std::uint8_t, 8> id;
  // Big-endian regardless of the host: for 0x0102030405060708 the first byte is 0x01 (shift 56)
  // and the last 0x08 (shift 0).
  for (std::size_t i = 0; i < 8; ++i) id[i] = std::uint8_t(session_id >> (56 - 8 * i));
  std::vector<std::uint8_t> subkey(key.size());
  crypto::blake3_derive_key(kSessionSubkeyContext, {key, id}, subkey);
  return crypto::make_aead(aes_gcm_for(method), subkey);
}

Status check_ss2022_keys(SsMethod method, std::span<const std::uint8_t> key, IdentityKeySpan identity_keys) {
  if (auto ok = check_key_length(method, key, "key"); !ok) return ok;
  if (!identity_keys.empty() && !is_aes(method))
    return fail(invalid_key(std::string(method_info(method).name) + " takes no identity keys"));
  for (const auto& ik : identity_keys)
    if (auto ok = check_key_length(method, ik, "identity key"); !ok) return ok;
  return {};
}

// With identity keys A and B and user key U, the first block is the hash of B under A's subkey and
// the second the hash of U under B's. Without identity keys nothing is appended.
void append_tcp_identity_headers(SsMethod method, std::span<const std::uint8_t> key, IdentityKeySpan identity_keys,
                                 std::span<const std::uint8_t> salt, std::vector<std::uint8_t>& out) {
  for (std::size_t i = 0; i < identity_keys.size(); ++i) {
    std::array<std::uint8_t, 32> subkey;
    crypto::blake3_derive_key(kIdentitySubkeyContext, {identity_keys[i], salt}, subkey);
    const std::span<const std::uint8_t> next =
        i + 1 < identity_keys.size() ? std::span<const std::uint8_t>(identity_keys[i + 1]) : key;
    auto block = key_hash_prefix(next);
    // The subkey buffer has room for the longest key, and only the method's key size is used, 16
    // of the 32 bytes for AES-128; the full length would select AES-256.
    aes_encrypt_into(std::span(subkey).first(method_info(method).key_size), block, out);
  }
}

void append_udp_identity_headers(std::span<const std::uint8_t> key, IdentityKeySpan identity_keys,
                                 std::span<const std::uint8_t, 16> separate_header, std::vector<std::uint8_t>& out) {
  for (std::size_t i = 0; i < identity_keys.size(); ++i) {
    const std::span<const std::uint8_t> next =
        i + 1 < identity_keys.size() ? std::span<const std::uint8_t>(identity_keys[i + 1]) : key;
    auto block = key_hash_prefix(next);
    // The identity key is used directly here, without a salted subkey, so this XOR is what makes
    // the block vary with the packet's header.
    for (std::size_t j = 0; j < block.size(); ++j) block[j] ^= separate_header[j];
    aes_encrypt_into(identity_keys[i], block, out);
  }
}

}  // namespace kelvra::shadowsocks
