/*
 * Performs a TLS 1.3 client handshake message by message and then carries application data under
 * the resulting keys. tls13_handshake sends a ClientHello, answers at most one HelloRetryRequest,
 * derives keys from a running transcript, and checks the certificate chain, the CertificateVerify
 * signature and the server's Finished before sending its own. HandshakeReader cuts the messages
 * for it out of records. The resulting Tls13Session holds one RecordProtection per direction,
 * which Tls13Stream uses and moves on at a key update. The order of transcript additions matters
 * throughout, because signatures, MACs and keys depend on the hash at an exact point.
 */
#include "core/tls/tls13_client.hpp"

#include <algorithm>
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "core/tls/certificate_check.hpp"
#include "core/tls/client_config.hpp"
#include "core/tls/tls13_client_hello.hpp"
#include "core/tls/tls13_codec.hpp"
#include "core/tls/tls13_key_share.hpp"
#include "core/tls/tls_error.hpp"

namespace kelvra::tls {

namespace asio = boost::asio;

namespace {

// The content limit plus 256 bytes of encryption overhead, 16640 in all. A longer record is
// refused from its header, before memory is set aside for the body.
constexpr std::size_t kMaxCiphertext = 16384 + 256;
// 262144 bytes. The three-byte length field could announce almost 16 MiB, so this bounds how much
// is collected for one message.
constexpr std::size_t kMaxHandshakeMessage = 1 << 18;
constexpr std::size_t kMaxPlaintext = 16384;
// These values serve both as the outer type in a record header and as the inner type that
// decryption returns.
constexpr std::uint8_t kChangeCipherSpec = 20, kAlert = 21, kHandshake = 22, kApplicationData = 23;
// A ServerHello carrying exactly these bytes as its random is a HelloRetryRequest. Both have
// message type 2, so the random is what tells them apart.
constexpr std::uint8_t kHelloRetryRandom[32] = {0xCF, 0x21, 0xAD, 0x74, 0xE5, 0x9A, 0x61, 0x11, 0xBE, 0x1D, 0x8C,
                                                0x02, 0x1E, 0x65, 0xB8, 0x91, 0xC2, 0xA2, 0x11, 0x16, 0x7A, 0xBB,
                                                0x8C, 0x5E, 0x07, 0x9E, 0x09, 0xE2, 0xC8, 0xA8, 0x33, 0x9C};

Error handshake_error(std::string_view detail) { return tls_error(TlsErrorKind::Handshake, detail); }
Error protocol_error(std::string_view detail) { return tls_error(TlsErrorKind::Protocol, detail); }
// The second byte of an alert is its description. A body too short to have one is reported as
// alert 0.
Error alert_error(std::span<const std::uint8_t> alert) {
  return tls_error(TlsErrorKind::Alert, "peer sent alert " + std::to_string(alert.size() >= 2 ? alert[1] : 0));
}

struct Record {
  std::array<std::uint8_t, 5> head{};
  Bytes body;
  std::uint8_t type() const { return head[0]; }
};

asio::awaitable<Result<Record>> read_record(AsyncStream& transport) {
  Record r;
  if (auto s = co_await read_exact(transport, r.head); !s) co_return fail(std::move(s.error()));
  // Big-endian length: the bytes 40 11 give 16401, which is within the limit.
  std::size_t length = (std::size_t{r.head[3]} << 8) | r.head[4];
  if (length > kMaxCiphertext) co_return fail(protocol_error("record too long"));
  r.body.resize(length);
  if (auto s = co_await read_exact(transport, r.body); !s) co_return fail(std::move(s.error()));
  co_return r;
}

// The length goes into two bytes, so a body must stay below 65536 bytes.
Bytes plain_record(std::uint8_t type, std::uint16_t version, std::span<const std::uint8_t> body) {
  Bytes out = {type, static_cast<std::uint8_t>(version >> 8), static_cast<std::uint8_t>(version),
               static_cast<std::uint8_t>(body.size() >> 8), static_cast<std::uint8_t>(body.size())};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Cuts handshake messages out of records, plain or protected.
class HandshakeReader {
 public:
  explicit HandshakeReader(AsyncStream& transport) : transport_(transport) {}

  // Returns one message including its four-byte header, since the transcript hashes both. Bytes
  // beyond it stay in buffer_ for the next call, so a record may hold several messages and a
  // message may span several records. A null protection means that records are still in plain.
  asio::awaitable<Result<Bytes>> next(RecordProtection* protection) {
    for (;;) {
      if (buffer_.size() >= 4) {
        // The first byte is the type and the next three the length: 0b 00 03 e8 announces 1000
        // bytes, so the message is complete once 1004 are buffered.
        std::size_t length = (std::size_t{buffer_[1]} << 16) | (std::size_t{buffer_[2]} << 8) | buffer_[3];
        if (length > kMaxHandshakeMessage) co_return fail(protocol_error("handshake message too long"));
        if (buffer_.size() >= 4 + length) {
          Bytes message(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(4 + length));
          buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(4 + length));
          co_return message;
        }
      }
      auto record = co_await read_record(transport_);
      if (!record) co_return fail(std::move(record.error()));
      if (record->type() == kChangeCipherSpec) continue;  // middlebox compatibility
      // A plain alert is recognised even when keys are in place, because a server that fails early
      // may not be able to encrypt one. It can do no more than end the handshake.
      if (record->type() == kAlert) co_return fail(alert_error(record->body));
      if (protection == nullptr) {
        // An empty handshake record would add nothing to the buffer, so it is refused instead of
        // being read past.
        if (record->type() != kHandshake || record->body.empty()) co_return fail(protocol_error("unexpected record"));
        buffer_.insert(buffer_.end(), record->body.begin(), record->body.end());
        continue;
      }
      if (record->type() != kApplicationData) co_return fail(protocol_error("unprotected record after ServerHello"));
      Bytes plain;
      auto inner = protection->open(record->head, record->body, plain);
      if (!inner) co_return fail(std::move(inner.error()));
      // Once protected, the outer type is application data for everything, and the real type is
      // the one returned from decryption.
      if (*inner == kAlert) co_return fail(alert_error(plain));
      if (*inner != kHandshake) co_return fail(protocol_error("unexpected record during handshake"));
      buffer_.insert(buffer_.end(), plain.begin(), plain.end());
    }
  }

  // Asked where the keys change, after ServerHello and after the server's Finished. Leftover bytes
  // there would have arrived under the old keys but be taken for messages under the new ones.
  bool at_record_boundary() const { return buffer_.empty(); }

 private:
  AsyncStream& transport_;
  Bytes buffer_;
};

// A version or key_group of 0 is what remains when the extension was absent; the handshake takes
// version 0 as TLS 1.2.
struct ServerHello {
  bool retry = false;
  Bytes session_id;
  std::uint16_t suite = 0;
  std::uint16_t version = 0;
  std::uint16_t key_group = 0;
  Bytes key;
  Bytes cookie;
};

// Reads straight through and tests the readers at the end, so the fields mean nothing until the
// final check has passed. Extensions of other types are skipped.
Result<ServerHello> parse_server_hello(std::span<const std::uint8_t> message) {
  TlsReader r(message);
  if (r.u8() != 2) return fail(protocol_error("expected ServerHello"));
  TlsReader body(r.block(3));
  ServerHello sh;
  // The old version field is ignored, as TLS 1.3 gives the real version in extension 43.
  body.u16();
  auto random = body.take(32);
  sh.retry = random.size() == 32 && std::memcmp(random.data(), kHelloRetryRandom, 32) == 0;
  auto id = body.block(1);
  sh.session_id.assign(id.begin(), id.end());
  sh.suite = body.u16();
  if (body.u8() != 0) return fail(protocol_error("compression in ServerHello"));
  // A TLS 1.2 ServerHello may end without an extensions block.
  TlsReader exts(body.empty() ? std::span<const std::uint8_t>{} : body.block(2));
  while (exts.ok() && !exts.empty()) {
    std::uint16_t type = exts.u16();
    TlsReader ext(exts.block(2));
    switch (type) {
      case 43: sh.version = ext.u16(); break;
      case 44: {
        auto c = ext.block(2);
        sh.cookie.assign(c.begin(), c.end());
        break;
      }
      case 51:
        sh.key_group = ext.u16();
        // A retry request names just the group it wants; key bytes follow only in a real
        // ServerHello.
        if (!sh.retry) {
          auto k = ext.block(2);
          sh.key.assign(k.begin(), k.end());
        }
        break;
      default: break;
    }
    if (!ext.ok()) return fail(protocol_error("bad ServerHello extension"));
  }
  if (!r.ok() || !body.ok() || !exts.ok()) return fail(protocol_error("bad ServerHello"));
  return sh;
}

// The ALPN protocol of EncryptedExtensions, or empty.
Result<std::string> parse_encrypted_extensions(std::span<const std::uint8_t> message,
                                               const std::vector<std::string>& offered) {
  TlsReader r(message);
  if (r.u8() != 8) return fail(protocol_error("expected EncryptedExtensions"));
  TlsReader exts(TlsReader(r.block(3)).block(2));
  std::string alpn;
  while (exts.ok() && !exts.empty()) {
    std::uint16_t type = exts.u16();
    TlsReader ext(exts.block(2));
    // The answer must hold exactly one name, and one that was offered: 00 03 02 68 32 is a list of
    // 3 bytes with the 2-byte name "h2".
    if (type == 16) {
      TlsReader list(ext.block(2));
      auto name = list.block(1);
      alpn.assign(name.begin(), name.end());
      if (!list.ok() || !list.empty() || std::ranges::find(offered, alpn) == offered.end())
        return fail(handshake_error("server selected an ALPN protocol not offered"));
    }
  }
  if (!r.ok() || !exts.ok()) return fail(protocol_error("bad EncryptedExtensions"));
  return alpn;
}

// Doesn't test the message type, which the caller has already compared with 11. The certificates
// are copied out in the order sent, so the chain doesn't depend on the message buffer.
Result<std::vector<Bytes>> parse_certificate(std::span<const std::uint8_t> message) {
  TlsReader r(message);
  r.u8();
  TlsReader body(r.block(3));
  body.block(1);  // request context
  TlsReader list(body.block(3));
  std::vector<Bytes> chain;
  while (list.ok() && !list.empty()) {
    auto der = list.block(3);
    list.block(2);  // extensions
    if (list.ok()) chain.emplace_back(der.begin(), der.end());
  }
  if (!r.ok() || !body.ok() || !list.ok()) return fail(protocol_error("bad Certificate"));
  return chain;
}

// What the server's CertificateVerify signs.
Bytes certificate_verify_content(const Bytes& transcript_hash) {
  constexpr std::string_view context = "TLS 1.3, server CertificateVerify";
  Bytes content;
  content.reserve(64 + context.size() + 1 + transcript_hash.size());
  // The 64 spaces and the context string keep a signature made for another purpose from fitting
  // here. With a 32-byte hash the content is 64 + 33 + 1 + 32 = 130 bytes.
  content.resize(64, 0x20);
  for (char c : context) content.push_back(static_cast<std::uint8_t>(c));
  content.push_back(0);
  for (auto b : transcript_hash) content.push_back(b);
  return content;
}

}  // namespace

// Returns a session only after every server check has passed and the client's Finished has been
// written. Any failure returns at once and leaves the transport in mid-handshake, so it can't be
// used for another attempt.
asio::awaitable<Result<Tls13Session>> tls13_handshake(AsyncStream& transport, const Tls13ClientOptions& options) {
  ClientHelloParams params;
  RAND_bytes(params.random.data(), 32);
  if (!options.session_id_generator) RAND_bytes(params.session_id.data(), 32);
  if (const auto* dns = std::get_if<DnsServerName>(&options.server_name)) params.server_name = dns->name;
  params.alpn_wire = encode_alpn(options.alpn);
  auto share = KeyShare::generate(kGroupX25519);
  if (!share) co_return fail(std::move(share.error()));
  params.key_share_group = share->group();
  params.key_share = share->public_key();

  Bytes hello = build_client_hello(params);
  // The generator gets the complete hello, and its id then overwrites the bytes at a fixed offset,
  // so no length in the message changes. params keeps the id too, for the echo check and for a
  // second hello.
  if (options.session_id_generator) {
    auto id = options.session_id_generator(hello);
    std::copy(id.begin(), id.end(), hello.begin() + kClientHelloSessionIdOffset);
    params.session_id = id;
  }
  // The first record carries version 0x0301, the customary value for old middleboxes; the second
  // hello uses 0x0303.
  if (auto s = co_await write_all(transport, plain_record(kHandshake, 0x0301, hello)); !s)
    co_return fail(std::move(s.error()));

  Transcript transcript;
  HandshakeReader reader(transport);
  bool sent_ccs = false;
  auto message = co_await reader.next(nullptr);
  if (!message) co_return fail(std::move(message.error()));
  auto sh = parse_server_hello(*message);
  if (!sh) co_return fail(std::move(sh.error()));
  std::optional<std::uint16_t> retry_suite;
  if (sh->retry) {
    auto suite = find_cipher_suite(sh->suite);
    if (!suite) co_return fail(handshake_error("server chose a cipher suite not offered"));
    if (sh->version != 0x0304) co_return fail(handshake_error("HelloRetryRequest without TLS 1.3"));
    // The group must be one that was offered but not the one already sent. With X25519 sent first,
    // a request for P-256 passes and one for X25519 fails, as it would change nothing.
    if (std::ranges::find(kClientGroups, sh->key_group) == std::end(kClientGroups) || sh->key_group == share->group())
      co_return fail(handshake_error("HelloRetryRequest for a group not offered"));
    retry_suite = sh->suite;
    // After a retry the first hello counts only through its hash. It is added, collapsed with the
    // chosen suite's hash and followed by the retry request; the second hello joins further down.
    transcript.add(hello);
    transcript.replace_with_message_hash(suite->hash);
    transcript.add(*message);
    share = KeyShare::generate(sh->key_group);
    if (!share) co_return fail(std::move(share.error()));
    params.key_share_group = share->group();
    params.key_share = share->public_key();
    params.cookie = sh->cookie;
    hello = build_client_hello(params);  // the first session id is kept; no second generator call
    // A complete ChangeCipherSpec record: type 20, version 3 3, length 1, body 1. It is sent once
    // per handshake, and sent_ccs keeps the final flight from repeating it.
    Bytes flight = {kChangeCipherSpec, 3, 3, 0, 1, 1};
    auto again = plain_record(kHandshake, 0x0303, hello);
    flight.insert(flight.end(), again.begin(), again.end());
    if (auto s = co_await write_all(transport, flight); !s) co_return fail(std::move(s.error()));
    sent_ccs = true;
    message = co_await reader.next(nullptr);
    if (!message) co_return fail(std::move(message.error()));
    sh = parse_server_hello(*message);
    if (!sh) co_return fail(std::move(sh.error()));
    if (sh->retry) co_return fail(handshake_error("second HelloRetryRequest"));
  }
  // Tested before the suite, so that a TLS 1.2 server is reported as OldVersion and not as having
  // chosen a wrong suite.
  if (sh->version == 0) co_return fail(tls_error(TlsErrorKind::OldVersion, "server chose TLS 1.2"));
  if (sh->version != 0x0304) co_return fail(handshake_error("server chose an unknown version"));
  auto suite = find_cipher_suite(sh->suite);
  // The suite can't change after a retry, because its hash has already been used to collapse the
  // transcript.
  if (!suite || (retry_suite && *retry_suite != sh->suite))
    co_return fail(handshake_error("server chose a cipher suite not offered"));
  // TLS 1.3 servers return the client's session id unchanged, whether it was random or came from
  // the generator.
  if (!std::ranges::equal(sh->session_id, params.session_id)) co_return fail(handshake_error("session id not echoed"));
  if (sh->key_group != share->group() || sh->key.empty())
    co_return fail(handshake_error("server key share does not match"));
  if (!reader.at_record_boundary()) co_return fail(protocol_error("ServerHello not at a record boundary"));
  transcript.add(hello);  // the first hello, or after a retry the second
  transcript.add(*message);

  auto shared = share->shared_secret(sh->key);
  if (!shared) co_return fail(std::move(shared.error()));
  const EVP_MD* md = suite->hash;
  const std::size_t hash_length = suite->hash_length();
  const Bytes zeros(hash_length, 0);
  const Bytes empty_hash = digest(md, {});
  // No pre-shared key is used, so the key schedule starts from zeros; the key-exchange secret
  // enters in the next step.
  Bytes early = hkdf_extract(md, zeros, zeros);
  Bytes handshake_secret = hkdf_extract(md, hkdf_expand_label(md, early, "derived", empty_hash, hash_length), *shared);
  // Covers everything up to and including ServerHello, which ties the handshake keys to the
  // negotiated parameters. Each direction gets its own secret, and both are needed again for the
  // Finished MACs.
  Bytes th = transcript.hash(md);
  Bytes client_hs = hkdf_expand_label(md, handshake_secret, "c hs traffic", th, hash_length);
  Bytes server_hs = hkdf_expand_label(md, handshake_secret, "s hs traffic", th, hash_length);
  RecordProtection read_hs(*suite, server_hs);
  RecordProtection write_hs(*suite, client_hs);

  message = co_await reader.next(&read_hs);
  if (!message) co_return fail(std::move(message.error()));
  auto alpn = parse_encrypted_extensions(*message, options.alpn);
  if (!alpn) co_return fail(std::move(alpn.error()));
  transcript.add(*message);

  message = co_await reader.next(&read_hs);
  if (!message) co_return fail(std::move(message.error()));
  // Indexing is fine without a size check, as the reader's messages have at least their four
  // header bytes. Type 13 is a CertificateRequest, which gets its own error because this client
  // has no certificate to give.
  if ((*message)[0] == 13) co_return fail(handshake_error("server asked for a client certificate"));
  if ((*message)[0] != 11) co_return fail(protocol_error("expected Certificate"));
  auto chain = parse_certificate(*message);
  if (!chain) co_return fail(std::move(chain.error()));
  // The chain is checked first, and the key it returns is the one that must have signed
  // CertificateVerify. Together they show that the server holds the private key for the expected
  // name.
  auto leaf_key = verify_server_chain(*chain, options.server_name);
  if (!leaf_key) co_return fail(std::move(leaf_key.error()));
  transcript.add(*message);

  message = co_await reader.next(&read_hs);
  if (!message) co_return fail(std::move(message.error()));
  {
    TlsReader r(*message);
    if (r.u8() != 15) co_return fail(protocol_error("expected CertificateVerify"));
    TlsReader body(r.block(3));
    std::uint16_t scheme = body.u16();
    auto signature = body.block(2);
    if (!r.ok() || !body.ok()) co_return fail(protocol_error("bad CertificateVerify"));
    // The signature covers the transcript up to Certificate, so this message may be added only
    // after the check.
    auto content = certificate_verify_content(transcript.hash(md));
    if (auto s = verify_handshake_signature(leaf_key->get(), scheme, signature, content); !s)
      co_return fail(std::move(s.error()));
  }
  transcript.add(*message);

  message = co_await reader.next(&read_hs);
  if (!message) co_return fail(std::move(message.error()));
  {
    // The MAC covers the transcript up to CertificateVerify, with a key derived from the server's
    // handshake secret. As before, the message itself is added after the check.
    Bytes expected = hmac(md, hkdf_expand_label(md, server_hs, "finished", {}, hash_length), transcript.hash(md));
    TlsReader r(*message);
    if (r.u8() != 20) co_return fail(protocol_error("expected Finished"));
    auto verify = r.block(3);
    // Sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
    // sides; its running time doesn't depend on where they differ.
    if (!r.ok() || verify.size() != expected.size() ||
        CRYPTO_memcmp(verify.data(), expected.data(), expected.size()) != 0)
      co_return fail(handshake_error("server Finished does not verify"));
  }
  if (!reader.at_record_boundary()) co_return fail(protocol_error("handshake data after Finished"));
  transcript.add(*message);

  // This hash, up to the server's Finished, feeds both application secrets and the client's own
  // Finished. The client's message is not added, since nothing derived here needs it.
  Bytes th_server_finished = transcript.hash(md);
  Bytes master = hkdf_extract(md, hkdf_expand_label(md, handshake_secret, "derived", empty_hash, hash_length), zeros);
  Bytes client_ap = hkdf_expand_label(md, master, "c ap traffic", th_server_finished, hash_length);
  Bytes server_ap = hkdf_expand_label(md, master, "s ap traffic", th_server_finished, hash_length);

  // Type 20 and a three-byte length: with a 32-byte hash the whole message is 36 bytes.
  Bytes finished = {20, 0, 0, static_cast<std::uint8_t>(hash_length)};
  Bytes verify = hmac(md, hkdf_expand_label(md, client_hs, "finished", {}, hash_length), th_server_finished);
  finished.insert(finished.end(), verify.begin(), verify.end());
  Bytes flight;
  if (!sent_ccs) flight = {kChangeCipherSpec, 3, 3, 0, 1, 1};
  // The client's Finished still goes out under the handshake keys; the session returned below
  // starts with fresh application keys in both directions.
  if (auto s = write_hs.seal(kHandshake, finished, flight); !s) co_return fail(std::move(s.error()));
  if (auto s = co_await write_all(transport, flight); !s) co_return fail(std::move(s.error()));
  co_return Tls13Session{*suite, RecordProtection(*suite, server_ap), RecordProtection(*suite, client_ap),
                         std::move(*alpn)};
}

Tls13Stream::Tls13Stream(StreamPtr transport, Tls13Session session)
    : LayeredStream(std::move(transport)), session_(std::move(session)) {}

// Reads records until there is plaintext to hand out. A record larger than buf is served over
// several calls through plain_pos_, without touching the transport in between.
asio::awaitable<Result<std::size_t>> Tls13Stream::read_some(std::span<std::uint8_t> buf) {
  while (plain_pos_ >= plain_.size()) {
    if (closed_by_peer_) co_return 0;
    auto record = co_await read_record(*inner_);
    if (!record) co_return fail(std::move(record.error()));
    if (record->type() == kChangeCipherSpec) continue;
    if (record->type() != kApplicationData) co_return fail(protocol_error("unexpected record"));
    plain_pos_ = 0;
    auto inner = session_.read.open(record->head, record->body, plain_);
    if (!inner) co_return fail(std::move(inner.error()));
    // An empty application record is valid; the loop condition then simply fetches the next one.
    if (*inner == kApplicationData) continue;
    // Alerts and handshake messages are moved out of plain_, so they can never be handed to the
    // caller as data.
    Bytes content = std::move(plain_);
    plain_.clear();
    if (*inner == kAlert) {
      // Description 0 is close_notify, the orderly end: this call and later ones return 0. Other
      // alerts become errors.
      if (content.size() == 2 && content[1] == 0) {
        closed_by_peer_ = true;
        continue;
      }
      co_return fail(alert_error(content));
    }
    if (*inner != kHandshake) co_return fail(protocol_error("unexpected content type"));
    handshake_.insert(handshake_.end(), content.begin(), content.end());
    if (auto s = co_await handle_post_handshake(); !s) co_return fail(std::move(s.error()));
  }
  std::size_t n = std::min(buf.size(), plain_.size() - plain_pos_);
  std::memcpy(buf.data(), plain_.data() + plain_pos_, n);
  plain_pos_ += n;
  co_return n;
}

// Handles the complete messages in handshake_ and leaves a partial one there until a later record
// brings the rest.
asio::awaitable<Status> Tls13Stream::handle_post_handshake() {
  while (handshake_.size() >= 4) {
    std::size_t length = (std::size_t{handshake_[1]} << 16) | (std::size_t{handshake_[2]} << 8) | handshake_[3];
    if (length > kMaxHandshakeMessage) co_return fail(protocol_error("handshake message too long"));
    if (handshake_.size() < 4 + length) break;
    std::uint8_t type = handshake_[0];
    // Read before the erase below removes the message. Type 24 is KeyUpdate, and a body of 1 asks
    // this side to change its keys as well.
    bool update_requested = type == 24 && length == 1 && handshake_[4] == 1;
    handshake_.erase(handshake_.begin(), handshake_.begin() + static_cast<std::ptrdiff_t>(4 + length));
    if (type == 4) continue;  // NewSessionTicket: sessions are never resumed
    if (type != 24 || length != 1) co_return fail(protocol_error("unexpected post-handshake message"));
    // The peer's next records come under its new keys, so the read side moves on whether or not a
    // reply was asked for.
    session_.read.update();
    if (update_requested) {
      // A KeyUpdate whose last byte is 0, asking for nothing in return; a 1 here would make the
      // two sides answer each other without end.
      const std::uint8_t reply[] = {24, 0, 0, 1, 0};
      Bytes record;
      if (auto s = session_.write.seal(kHandshake, reply, record); !s) co_return s;
      if (auto s = co_await write_all(*inner_, record); !s) co_return s;
      session_.write.update();
    }
  }
  co_return Status{};
}

// Seals at most one record per call and returns the count taken: of 40000 bytes the first call
// takes 16384, and the caller passes the rest again.
asio::awaitable<Result<std::size_t>> Tls13Stream::write_some(std::span<const std::uint8_t> buf) {
  std::size_t n = std::min(buf.size(), kMaxPlaintext);
  Bytes record;
  if (auto s = session_.write.seal(kApplicationData, buf.first(n), record); !s) co_return fail(std::move(s.error()));
  if (auto s = co_await write_all(*inner_, record); !s) co_return fail(std::move(s.error()));
  co_return n;
}

asio::awaitable<Status> Tls13Stream::shutdown() {
  if (!shut_down_) {
    // Set before sending, so close_notify isn't tried again after a failure; a later call goes
    // straight to the transport.
    shut_down_ = true;
    // Level 1 (warning) and description 0, the same pair of values read_some accepts as an orderly
    // end.
    const std::uint8_t close_notify[] = {1, 0};
    Bytes record;
    if (auto s = session_.write.seal(kAlert, close_notify, record); !s) co_return s;
    if (auto s = co_await write_all(*inner_, record); !s) co_return s;
  }
  co_return co_await inner_->shutdown();
}

}  // namespace kelvra::tls
