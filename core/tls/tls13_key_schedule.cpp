/*
 * Derives keys with HKDF over libcrypto and seals or opens TLS 1.3 records with them.
 * RecordProtection expands a traffic secret into key and IV through hkdf_expand_label and mixes
 * its sequence number into the nonce of each record. That number is not on the wire, so one object
 * serves one direction and has to see the records in the order they are sent. Transcript keeps the
 * raw messages rather than a hash state, so the hash can be chosen later.
 */
#include "core/tls/tls13_key_schedule.hpp"

#include <openssl/hmac.h>

#include "core/tls/tls13_codec.hpp"
#include "core/tls/tls_error.hpp"

namespace kelvra::tls {

std::optional<CipherSuite> find_cipher_suite(std::uint16_t id) {
  switch (id) {
    case kTlsAes128GcmSha256: return CipherSuite{id, EVP_sha256(), EVP_aes_128_gcm(), 16};
    case kTlsAes256GcmSha384: return CipherSuite{id, EVP_sha384(), EVP_aes_256_gcm(), 32};
    case kTlsChacha20Poly1305Sha256: return CipherSuite{id, EVP_sha256(), EVP_chacha20_poly1305(), 32};
    default: return std::nullopt;
  }
}

Bytes hmac(const EVP_MD* hash, std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned len = 0;
  HMAC(hash, key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(), &len);
  out.resize(len);
  return out;
}

Bytes digest(const EVP_MD* hash, std::span<const std::uint8_t> data) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned len = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &len, hash, nullptr);
  out.resize(len);
  return out;
}

Bytes hkdf_extract(const EVP_MD* hash, std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm) {
  // Declared outside the branch because salt may point into it until the hmac call.
  Bytes zero_salt;
  if (salt.empty()) {
    zero_salt.assign(static_cast<std::size_t>(EVP_MD_get_size(hash)), 0);
    salt = zero_salt;
  }
  return hmac(hash, salt, ikm);
}

Bytes hkdf_expand_label(const EVP_MD* hash, std::span<const std::uint8_t> secret, std::string_view label,
                        std::span<const std::uint8_t> context, std::size_t length) {
  // For label key and length 16, info is 00 10, 09, the nine characters of "tls13 key", and 00 for
  // the empty context.
  Bytes info;
  TlsWriter w(info);
  w.u16(static_cast<std::uint16_t>(length));
  auto l = w.begin_block(1);
  w.bytes(std::string_view("tls13 "));
  w.bytes(label);
  w.end_block(l, 1);
  auto c = w.begin_block(1);
  w.bytes(context);
  w.end_block(c, 1);

  Bytes out;
  Bytes block;
  // A round hashes the previous block, info and a counter from 1; with SHA-256 a 16-byte key needs
  // one round, whose 32 bytes are cut below.
  for (std::uint8_t counter = 1; out.size() < length; ++counter) {
    Bytes input = block;
    input.insert(input.end(), info.begin(), info.end());
    input.push_back(counter);
    block = hmac(hash, secret, input);
    out.insert(out.end(), block.begin(), block.end());
  }
  out.resize(length);
  return out;
}

void Transcript::replace_with_message_hash(const EVP_MD* md) {
  Bytes hash = digest(md, messages_);
  // The whole history shrinks to one synthetic message, FE 00 00 20 plus 32 bytes under SHA-256,
  // so this has to run before the HelloRetryRequest is added.
  messages_ = {254, 0, 0, static_cast<std::uint8_t>(hash.size())};
  messages_.insert(messages_.end(), hash.begin(), hash.end());
}

RecordProtection::RecordProtection(const CipherSuite& suite, std::span<const std::uint8_t> traffic_secret)
    : suite_(suite), ctx_(EVP_CIPHER_CTX_new()) {
  install(traffic_secret);
}

void RecordProtection::install(std::span<const std::uint8_t> secret) {
  secret_.assign(secret.begin(), secret.end());
  key_ = hkdf_expand_label(suite_.hash, secret_, "key", {}, suite_.key_length);
  iv_ = hkdf_expand_label(suite_.hash, secret_, "iv", {}, 12);
  sequence_ = 0;
}

void RecordProtection::update() {
  install(hkdf_expand_label(suite_.hash, secret_, "traffic upd", {}, suite_.hash_length()));
}

std::array<std::uint8_t, 12> RecordProtection::nonce() const {
  std::array<std::uint8_t, 12> n;
  std::copy(iv_.begin(), iv_.end(), n.begin());
  // The number is XORed big-endian into the last 8 bytes: 0x0102 changes n[11] by 02 and n[10] by
  // 01.
  for (int i = 0; i < 8; ++i) n[11 - static_cast<std::size_t>(i)] ^= static_cast<std::uint8_t>(sequence_ >> (8 * i));
  return n;
}

Status RecordProtection::seal(std::uint8_t type, std::span<const std::uint8_t> content, Bytes& out) {
  // One byte for the inner type and 16 for the tag: 100 bytes of content give length 117 and a
  // record of 122.
  std::size_t length = content.size() + 1 + 16;
  std::size_t at = out.size();
  out.insert(out.end(), {23, 3, 3, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
  Bytes inner(content.begin(), content.end());
  inner.push_back(type);
  out.resize(at + 5 + length);
  auto n = nonce();
  int len = 0;
  auto* cipher_out = out.data() + at + 5;
  // The update without an output buffer feeds the 5-byte head as associated data, so the head has
  // to be complete before this.
  bool ok = EVP_EncryptInit_ex(ctx_.get(), suite_.aead, nullptr, key_.data(), n.data()) == 1 &&
            EVP_EncryptUpdate(ctx_.get(), nullptr, &len, out.data() + at, 5) == 1 &&
            EVP_EncryptUpdate(ctx_.get(), cipher_out, &len, inner.data(), static_cast<int>(inner.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx_.get(), cipher_out + len, &len) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_AEAD_GET_TAG, 16, cipher_out + inner.size()) == 1;
  if (!ok) return fail(tls_error(TlsErrorKind::Protocol, "record seal failed"));
  ++sequence_;
  return {};
}

Result<std::uint8_t> RecordProtection::open(std::span<const std::uint8_t> head, std::span<const std::uint8_t> body,
                                            Bytes& plain) {
  if (body.size() < 17) return fail(tls_error(TlsErrorKind::Protocol, "record too short"));
  auto n = nonce();
  std::size_t text = body.size() - 16;
  plain.resize(text);
  int len = 0;
  Bytes tag(body.end() - 16, body.end());
  // plain is filled before the final call checks the tag, so its bytes count only when open
  // succeeds.
  bool ok = EVP_DecryptInit_ex(ctx_.get(), suite_.aead, nullptr, key_.data(), n.data()) == 1 &&
            EVP_DecryptUpdate(ctx_.get(), nullptr, &len, head.data(), 5) == 1 &&
            EVP_DecryptUpdate(ctx_.get(), plain.data(), &len, body.data(), static_cast<int>(text)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_AEAD_SET_TAG, 16, tag.data()) == 1 &&
            EVP_DecryptFinal_ex(ctx_.get(), plain.data() + len, &len) == 1;
  if (!ok) return fail(tls_error(TlsErrorKind::Protocol, "bad record mac"));
  ++sequence_;
  while (!plain.empty() && plain.back() == 0) plain.pop_back();
  if (plain.empty()) return fail(tls_error(TlsErrorKind::Protocol, "record without content type"));
  // With the zero padding gone, the last byte is the type: 68 69 16 00 00 (hex) yields 22 and
  // leaves 68 69.
  std::uint8_t type = plain.back();
  plain.pop_back();
  return type;
}

}  // namespace kelvra::tls
