// Framing rules of the shadowsocks client stream, checked byte by byte over an
// in-memory inner stream. The server side is played with the same codecs; the
// interop test with the reference server keeps them honest.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "core/common/bytes.hpp"
#include "core/common/error_kinds.hpp"
#include "core/crypto/kdf.hpp"
#include "core/crypto/random.hpp"
#include "core/outbound/server_link.hpp"
#include "core/outbound/shadowsocks/tcprelay/aead_codec.hpp"
#include "core/outbound/shadowsocks/tcprelay/ss_client_stream.hpp"
#include "core/outbound/shadowsocks/tcprelay/stream_cipher_codec.hpp"
#include "tests/outbound/scripted_stream.hpp"
#include "tests/support/io_test.hpp"

namespace kelvra {
namespace {

namespace asio = boost::asio;

// Checks the client stream's wire format in both directions without a socket. A case builds a
// config from a URL, queues the server's bytes in the shared `peer`, wraps a scripted inner stream
// that uses `peer`, and runs a coroutine that writes or reads. What the client sent is then taken
// from `peer->written`, decoded with the same method's reader and compared with address plus
// payload. Replies are made with the same method's writer, so both ends share the key that came
// from the config. Byte counts are spelled out as sums, so a change in framing shows up as a wrong
// size.
Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes test_payload(std::size_t n) {
  Bytes b(n);
  crypto::random_bytes(b);
  return b;
}

// The address in the URL is never dialled, since `make` puts a scripted stream underneath. Only
// the method and the key matter here.
outbound::SsServerConfig config_for(std::string_view method) {
  auto config = outbound::parse_ss_url("ss://" + std::string(method) + ":test-password@127.0.0.1:8388");
  EXPECT_TRUE(config);
  return *config;
}

Bytes address_bytes(const Address& address) {
  Bytes out;
  EXPECT_TRUE(write_address(address, out));
  return out;
}

// Decodes everything `wire` holds with a reader of `config`'s method (as the server would).
Result<Bytes> server_decode(const outbound::SsServerConfig& config, Bytes wire) {
  auto reader = std::move(shadowsocks::make_codecs(config)->reader);
  Bytes plain;
  // The reader takes a mutable span, so it works on this function's own copy of the wire bytes and
  // `peer->written` stays intact for later comparisons.
  std::span<std::uint8_t> rest = wire;
  while (!rest.empty()) {
    auto decoded = reader->decode(rest);
    if (!decoded) return fail(std::move(decoded.error()));
    // Zero consumed means the reader needs more input. All the input is already here, so the wire
    // ends inside a unit; without this check the loop would never end.
    if (decoded->consumed == 0) return fail(io_other("incomplete unit"));
    plain.insert(plain.end(), decoded->plaintext.begin(), decoded->plaintext.end());
    rest = rest.subspan(decoded->consumed);
  }
  return plain;
}

// The server's wire bytes for `chunks` (a writer of the method, as the server would).
Bytes server_encode(const outbound::SsServerConfig& config, std::initializer_list<std::string_view> chunks) {
  // One writer serves all chunks, so the salt or IV goes out once and the cipher state runs on
  // from chunk to chunk.
  auto writer = std::move(shadowsocks::make_codecs(config)->writer);
  Bytes wire;
  for (auto chunk : chunks) {
    auto plain = bytes_of(chunk);
    // `encode` returns how much plaintext it took, so a long chunk may need several calls. A short
    // one such as "hello" becomes an AEAD chunk of its own, which the offsets in the damage cases
    // rely on.
    std::span<const std::uint8_t> rest = plain;
    while (!rest.empty()) rest = rest.subspan(writer->encode(rest, wire));
  }
  return wire;
}

class SsStream : public ::testing::Test {
 protected:
  // Binds the stream to the `peer` of this moment. A test that wants a fresh peer has to replace
  // it before calling `make`.
  StreamPtr make(const outbound::SsServerConfig& config, Address destination) {
    auto stream = shadowsocks::new_ss_client_stream(std::make_unique<test::ScriptedStream>(io.get_executor(), peer),
                                                    config, std::move(destination));
    EXPECT_TRUE(stream);
    return std::move(*stream);
  }
  // The bodies come from capturing lambdas called on the spot. The coroutine reaches its captures
  // through that temporary lambda, which dies at the end of the `run` statement, so the body must
  // finish inside this call.
  void run(asio::awaitable<void> body) { test::run_io_test(io, std::move(body)); }

  asio::io_context io;
  std::shared_ptr<test::ScriptedStream::Shared> peer = std::make_shared<test::ScriptedStream::Shared>();
  const Address ipv4 = SocketAddress{asio::ip::make_address("192.0.2.10"), 443};
};

TEST_F(SsStream, FirstAeadWriteSealsTheAddressWithThePayloadInOneBuffer) {
  const auto config = config_for("aes-256-gcm");
  auto stream = make(config, ipv4);
  const Bytes payload(100, 0xAB);
  run([&]() -> asio::awaitable<void> {
    auto n = co_await stream->write_some(payload);
    CO_ASSERT_OK(n);
    // The count covers the caller's payload only; the 7 address bytes sent along are not reported.
    EXPECT_EQ(*n, 100u);
  }());
  // A single entry proves a single inner write: salt 32, sealed length 2 + 16, address 1 + 4 + 2,
  // payload 100 and tag 16, 173 bytes together.
  ASSERT_EQ(peer->write_sizes, (std::vector<std::size_t>{32 + 18 + 7 + 100 + 16}));
  auto plain = server_decode(config, peer->written);
  ASSERT_TRUE(plain) << plain.error().text();
  Bytes expected = address_bytes(ipv4);
  expected.insert(expected.end(), payload.begin(), payload.end());
  EXPECT_EQ(*plain, expected);
}

TEST_F(SsStream, AFullRelayBufferWithADomainLeavesAsTwoChunksAndLaterWritesAreCapped) {
  const auto config = config_for("chacha20-ietf-poly1305");
  const Address domain = DomainName{"origin.example", 8080};
  auto stream = make(config, domain);
  // 16399 is the relay buffer size of the AEAD methods, so this is the largest first write a relay
  // with that buffer makes.
  const Bytes first = test_payload(16399);
  const Bytes second = test_payload(70000);
  run([&]() -> asio::awaitable<void> {
    auto n = co_await stream->write_some(first);
    CO_ASSERT_OK(n);
    EXPECT_EQ(*n, 16399u);
    auto m = co_await stream->write_some(second);
    CO_ASSERT_OK(m);
    // A short write: 65536 of the 70000 bytes are taken, and the caller has to offer the rest
    // again.
    EXPECT_EQ(*m, shadowsocks::kWriteLimit);
  }());
  // Header = 4 + 14 + 16399 bytes: one full chunk of 16383 and the remaining 34. The second
  // write: four full chunks and the remaining 4 bytes of 64 KiB.
  const std::size_t header = 4 + 14 + 16399;
  const std::size_t full_chunk = 18 + 16383 + 16;
  // The salt counts once although there are two writes. Of the header's 16417 bytes, 16383 fill
  // the first chunk and 34 go into the second; 65536 is 4 * 16383 + 4.
  EXPECT_EQ(peer->written.size(), 32 + full_chunk + (18 + (header - 16383) + 16) + 4 * full_chunk + (18 + 4 + 16));
  auto plain = server_decode(config, peer->written);
  ASSERT_TRUE(plain) << plain.error().text();
  Bytes expected = address_bytes(domain);
  expected.insert(expected.end(), first.begin(), first.end());
  expected.insert(expected.end(), second.begin(), second.begin() + shadowsocks::kWriteLimit);
  EXPECT_EQ(*plain, expected);
}

TEST_F(SsStream, IvSizesPerMethodAndThePlainMethod) {
  struct Case {
    const char* method;
    std::size_t iv;
  };
  for (const Case c :
       {Case{"table", 0}, Case{"rc4", 0}, Case{"chacha20-ietf", 12}, Case{"aes-128-cfb8", 16}, Case{"none", 0}}) {
    SCOPED_TRACE(c.method);
    // Written bytes and queued segments live in the peer, so each method needs a new one for its
    // sizes to start from zero.
    peer = std::make_shared<test::ScriptedStream::Shared>();
    const auto config = config_for(c.method);
    peer->segments.push_back(server_encode(config, {"pong"}));
    auto stream = make(config, ipv4);
    Bytes read(16);
    run([&]() -> asio::awaitable<void> {
      auto n = co_await stream->write_some(bytes_of("ping"));
      CO_ASSERT_OK(n);
      auto got = co_await stream->read_some(read);
      CO_ASSERT_OK(got);
      // Cut to the length received, so the comparison below checks the byte count as well as the
      // content.
      read.resize(*got);
    }());
    // Stream ciphers add nothing but the IV: no lengths and no tags. For aes-128-cfb8 that makes
    // 16 + 7 + 4 = 27 bytes.
    EXPECT_EQ(peer->written.size(), c.iv + 7 + 4);
    EXPECT_EQ(read, bytes_of("pong"));
    auto plain = server_decode(config, peer->written);
    ASSERT_TRUE(plain);
    Bytes expected = address_bytes(ipv4);
    expected.insert(expected.end(), {'p', 'i', 'n', 'g'});
    EXPECT_EQ(*plain, expected);
    // Only "none" leaves the bytes readable on the wire. "table" and "rc4" also have no IV, but
    // their output is enciphered.
    if (std::string_view(c.method) == "none") {
      EXPECT_EQ(peer->written, expected);
    }
  }
}

// Reads everything until the end or an error; gives the bytes and the outcome.
asio::awaitable<std::pair<Bytes, Status>> drain(AsyncStream& stream) {
  Bytes all;
  std::uint8_t buf[7];  // small, so plaintext is handed out across several reads
  while (true) {
    auto n = co_await stream.read_some(buf);
    // The bytes gathered so far go back together with the error, so a case can check what was
    // delivered before the failure.
    if (!n) co_return std::pair{all, Status(fail(std::move(n.error())))};
    if (*n == 0) co_return std::pair{all, Status{}};
    all.insert(all.end(), buf, buf + *n);
  }
}

TEST_F(SsStream, AeadEndsOfStreamAndDamagedChunks) {
  const auto config = config_for("aes-128-gcm");
  const Bytes good = server_encode(config, {"hello", "world"});  // salt 16, then two chunks of 18 + 5 + 16
  struct Case {
    const char* name;
    std::vector<Bytes> segments;
    std::string payload;
    std::string error;  // empty: a clean end
  };
  auto flipped = [&](std::size_t at) {
    Bytes b = good;
    b[at] ^= 0x01;
    return b;
  };
  // With the salt at 0 to 15, the first chunk has its sealed length at 16 to 33 and its sealed
  // data at 34 to 54; the second starts at 55. Offset 18 is thus the first tag byte of the length,
  // and 35 the second data byte. An end is clean only between chunks: a stream that ends before
  // its salt is complete, even an empty one, is an early eof.
  const std::vector<Case> cases = {
      {"nothing at all", {}, "", "early eof"},
      {"part of the salt", {Bytes(good.begin(), good.begin() + 10)}, "", "early eof"},
      {"byte by byte, ends between chunks", {}, "helloworld", ""},
      {"ends inside a length", {Bytes(good.begin(), good.begin() + 16 + 39 + 5)}, "hello", "early eof"},
      {"ends inside a payload", {Bytes(good.begin(), good.begin() + 16 + 18 + 3)}, "", "early eof"},
      {"flipped length bit", {flipped(16 + 2)}, "", "decrypt length failed"},
      {"flipped data bit", {flipped(16 + 18 + 1)}, "", "decrypt data failed"},
      // Both chunks arrive in one read: the good one is handed out before the failure.
      {"flipped data bit of the second chunk", {flipped(16 + 39 + 18 + 1)}, "hello", "decrypt data failed"},
  };
  // Taken by copy, because the byte by byte case gets its segments filled in below.
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    peer = std::make_shared<test::ScriptedStream::Shared>();
    if (std::string_view(c.name).starts_with("byte by byte"))
      for (auto b : good) c.segments.push_back({b});
    for (auto& s : c.segments) peer->segments.push_back(s);
    auto stream = make(config, ipv4);
    run([&]() -> asio::awaitable<void> {
      auto [bytes, outcome] = co_await drain(*stream);
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.payload);
      if (c.error.empty()) {
        EXPECT_TRUE(outcome) << outcome.error().text();
      } else {
        CO_ASSERT(!outcome);
        EXPECT_EQ(outcome.error().text(), c.error);
        // A cut stream and a failed tag must stay distinguishable by kind, not just by text.
        EXPECT_TRUE(outcome.error().is(c.error == "early eof" ? IoErrorKind::UnexpectedEof : IoErrorKind::Other));
      }
    }());
  }
}

// Whole chunks are opened straight into the reader's buffer while they fit; one that does
// not fit the room left waits for the next read, and one larger than the whole buffer is
// handed out over several reads.
TEST_F(SsStream, AReadHandsOutEveryWholeChunkAtHandAsRoomAllows) {
  const auto config = config_for("aes-128-gcm");
  struct Case {
    std::size_t buffer;
    std::vector<std::string> reads;
  };
  // With 10 bytes both chunks fit exactly. With 7, two bytes stay free after "hello", too few for
  // "world", which waits. With 3, "hello" is held back and given out as "hel" and "lo".
  for (const Case& c : {Case{64, {"helloworld"}}, Case{10, {"helloworld"}}, Case{7, {"hello", "world"}},
                        Case{5, {"hello", "world"}}, Case{3, {"hel", "lo", "wor", "ld"}}}) {
    SCOPED_TRACE(c.buffer);
    peer = std::make_shared<test::ScriptedStream::Shared>();
    peer->segments.push_back(server_encode(config, {"hello", "world"}));
    auto stream = make(config, ipv4);
    run([&]() -> asio::awaitable<void> {
      std::vector<std::string> reads;
      Bytes buf(c.buffer);
      for (;;) {
        // Has to complete also when the remaining plaintext is already held inside the stream and
        // the inner one has nothing more to give; otherwise this loop would hang.
        auto ready = co_await stream->wait_readable();
        CO_ASSERT_OK(ready);
        auto n = co_await stream->read_some(buf);
        CO_ASSERT_OK(n);
        if (*n == 0) break;
        reads.emplace_back(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
      }
      EXPECT_EQ(reads, c.reads);
    }());
  }
}

TEST_F(SsStream, AeadLengthAboveTheLimitIsRefused) {
  const auto config = config_for("aes-256-gcm");
  Bytes salt(32, 0x5A);
  // Sealed with the real subkey and the first nonce, so the length passes authentication and only
  // the limit check can refuse it. The subkey is derived before `salt` grows into the whole wire
  // message below.
  crypto::AeadNonceSequence sealer(
      *crypto::make_aead(crypto::AeadAlgorithm::Aes256Gcm, shadowsocks::aead_subkey(config.key, salt)));
  // Big-endian 16384, one above the largest allowed 16383. The resize to 18 makes room for the
  // 16-byte tag.
  Bytes length = {0x40, 0x00};
  length.resize(18);
  sealer.seal_next(length);
  salt.insert(salt.end(), length.begin(), length.end());
  // No payload follows the length, so a reader that waited for one would report an early eof
  // instead of the expected error.
  peer->segments.push_back(salt);
  auto stream = make(config, ipv4);
  run([&]() -> asio::awaitable<void> {
    auto [bytes, outcome] = co_await drain(*stream);
    CO_ASSERT(!outcome);
    EXPECT_TRUE(
        outcome.error().text().starts_with("buffer size too large (0x4000), AEAD encryption protocol "
                                           "requires buffer to be smaller than 0x3FFF"))
        << outcome.error().text();
    EXPECT_TRUE(outcome.error().is(shadowsocks::StreamErrorKind::DataTooLong));
  }());
}

TEST_F(SsStream, StreamCipherEndsAndSideOperations) {
  const auto config = config_for("aes-256-ctr");
  peer->segments.push_back(Bytes(15, 0));  // one byte short of the IV
  auto stream = make(config, ipv4);
  EXPECT_EQ(stream->relay_buffer_size(), 4096u);
  EXPECT_EQ(make(config_for("aes-256-gcm"), ipv4)->relay_buffer_size(), 16399u);
  EXPECT_EQ(make(config_for("none"), ipv4)->relay_buffer_size(), 4096u);
  run([&]() -> asio::awaitable<void> {
    auto [bytes, outcome] = co_await drain(*stream);
    CO_ASSERT(!outcome);
    EXPECT_TRUE(outcome.error().is(IoErrorKind::UnexpectedEof));
    // Flush sends nothing; shutdown goes straight to the inner stream.
    CO_ASSERT(co_await stream->flush());
    CO_ASSERT(co_await stream->shutdown());
  }());
  // Nothing was written by the caller, so neither the IV nor the address may have gone out, not
  // even on flush or shutdown.
  EXPECT_TRUE(peer->written.empty());
  EXPECT_EQ(peer->shutdowns, 1);
  EXPECT_EQ(stream->local_endpoint()->port(), 4242);
}

}  // namespace
}  // namespace kelvra
