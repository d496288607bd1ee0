// The 2022 UDP session against the test server, and the decoder's checks of replies.
#include <limits>

#include <gtest/gtest.h>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/outbound/datagram.hpp"
#include "core/outbound/shadowsocks/udprelay/replay_window.hpp"
#include "core/outbound/shadowsocks/udprelay/udp_error.hpp"
#include "core/outbound/shadowsocks/udprelay/udp_packet.hpp"
#include "tests/support/async.hpp"
#include "tests/support/bytes.hpp"
#include "tests/support/ss2022_server.hpp"

namespace kelvra {
namespace {

namespace asio = boost::asio;
using asio::awaitable;
using Keys = std::vector<std::vector<std::uint8_t>>;

// An IP address, because the echo names its source and `round_trip` compares that with this value.
const Address kTarget = SocketAddress{asio::ip::make_address("10.9.8.7"), 53};

using test::key_of;

// A session to the server, on the server's clock.
awaitable<Result<outbound::OutboundDatagram>> open_session(const test::Ss2022Server& server,
                                                           const test::Ss2022ServerOptions& o) {
  const auto this_executor = co_await asio::this_coro::executor;
  asio::ip::udp::socket socket(this_executor, asio::ip::udp::v4());
  // Connecting a UDP socket sends nothing; it fixes the peer, so datagrams from other senders are
  // not delivered.
  socket.connect({asio::ip::address_v4::loopback(), server.port()});
  // The session is given the server's clock, so both sides agree on the time unless a test sets a
  // skew.
  auto session = shadowsocks::new_ss_udp_session(std::move(socket), o.method, o.user_key,
                                                 std::make_shared<const Keys>(o.identity_keys), o.clock);
  if (!session) co_return fail(session.error());
  co_return outbound::OutboundDatagram(std::move(*session));
}

// Sends `payload` and returns the echo's payload.
awaitable<Result<std::vector<std::uint8_t>>> round_trip(outbound::OutboundDatagram& datagram,
                                                        std::vector<std::uint8_t> payload) {
  // Receives the number of bytes sent, headers and tag included, which is why it exceeds the
  // payload size even for an empty payload.
  std::atomic<std::uint64_t> uploaded{0};
  if (auto sent = co_await outbound::send_outbound_datagram(datagram, payload, kTarget, uploaded); !sent)
    co_return fail(sent.error());
  EXPECT_GT(uploaded.load(), payload.size());  // the whole packet counts
  std::vector<std::uint8_t> buf(outbound::kMaxDatagramSize);
  auto got = co_await datagram.receive_from(buf);
  if (!got) co_return fail(got.error());
  // The echo must name the target as its source, not the address of the server that relayed it.
  EXPECT_EQ(got->source, kTarget);
  co_return std::vector<std::uint8_t>(buf.data(), buf.data() + got->length);
}

TEST(Ss2022Udp, EchoThroughTheTestServer) {
  std::uint32_t seed = 1;
  for (const auto& c : test::kSs2022EchoCases) {
    const auto o = test::echo_case_options(c, seed);
    test::Ss2022Server server(o);
    const std::string name(shadowsocks::method_info(c.method).name);
    test::run_sync([&]() -> awaitable<void> {
      auto datagram = co_await open_session(server, o);
      EXPECT_TRUE(datagram) << name;
      // ASSERT cannot be used inside a coroutine, so the failed check is followed by an explicit
      // return to avoid dereferencing an empty result.
      if (!datagram) co_return;
      // The empty payload checks that a packet with no data is still sent, answered and returned
      // as a result of length 0.
      for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{1200}}) {
        const auto payload = test::random_bytes(size, std::uint32_t(size));
        auto echo = co_await round_trip(*datagram, payload);
        EXPECT_TRUE(echo) << name << ": " << (echo ? "" : echo.error().text());
        if (echo) {
          EXPECT_EQ(*echo, payload) << name;
        }
      }
    }());
    const auto seen = server.udp_seen();
    ASSERT_EQ(seen.size(), 3u) << name;
    // The three round trips use packet ids 2, 3 and 4 under one non-zero session id.
    EXPECT_EQ(seen[0].packet_id, 2u);  // a new session's first packet
    EXPECT_EQ(seen[2].packet_id, 4u);
    EXPECT_EQ(seen[0].session_id, seen[2].session_id);
    EXPECT_NE(seen[0].session_id, 0u);
    EXPECT_EQ(server.refused(), 0) << name;
  }
}

TEST(Ss2022Udp, SessionIdRollsOverAfterTheLastPacketId) {
  const auto m = shadowsocks::SsMethod::Blake3Aes256Gcm;
  test::Ss2022ServerOptions o{.method = m, .user_key = key_of(m, 3)};
  test::Ss2022Server server(o);
  std::uint64_t old_session = 0;
  test::run_sync([&]() -> awaitable<void> {
    auto datagram = co_await open_session(server, o);
    auto& session = std::get<shadowsocks::SsUdpSession>(datagram->get());
    old_session = session.session_id();
    // The id is raised before each send, so the next packet carries the largest 64-bit value.
    // Another step would wrap to 0 and repeat ids under the same session, so the second send has
    // to start a new session.
    session.set_ids(old_session, std::numeric_limits<std::uint64_t>::max() - 1);
    const std::vector<std::uint8_t> payload(3, 0x33);
    for (int i = 0; i < 2; ++i) {
      auto echo = co_await round_trip(*datagram, payload);
      EXPECT_TRUE(echo) << (echo ? "" : echo.error().text());
    }
  }());
  const auto seen = server.udp_seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].session_id, old_session);
  EXPECT_EQ(seen[0].packet_id, std::numeric_limits<std::uint64_t>::max());
  EXPECT_NE(seen[1].session_id, old_session);
  EXPECT_NE(seen[1].session_id, 0u);
  // After the roll-over the first packet has id 1, unlike the 2 of a freshly opened session.
  EXPECT_EQ(seen[1].packet_id, 1u);
}

// Before each reply the server sends a short datagram and a reply for another session,
// and after it the same reply again: only the genuine replies come through, once each.
TEST(Ss2022Udp, ShortForeignAndReplayedRepliesAreDropped) {
  // One method for each packet layout, since the AES and ChaCha packets differ in how the session
  // and packet ids are carried.
  for (auto m : {shadowsocks::SsMethod::Blake3Aes128Gcm, shadowsocks::SsMethod::Blake3ChaCha8Poly1305}) {
    test::Ss2022ServerOptions o{.method = m, .user_key = key_of(m, 4), .udp_noise = true};
    test::Ss2022Server server(o);
    test::run_sync([&]() -> awaitable<void> {
      auto datagram = co_await open_session(server, o);
      for (std::uint8_t i = 0; i < 3; ++i) {
        // Each round sends different bytes. A replay left in the socket by round 0 would be read
        // in round 1 as {0, 0} instead of {1, 1} and fail the comparison.
        const std::vector<std::uint8_t> payload{i, i};
        auto echo = co_await round_trip(*datagram, payload);
        EXPECT_TRUE(echo);
        if (echo) {
          EXPECT_EQ(*echo, payload);
        }
      }
    }());
  }
}

// Replies read straight from the socket and given to the decoder.
Result<shadowsocks::DecodedUdpPacket> raw_reply(const test::Ss2022ServerOptions& o) {
  // The reply is taken directly from the session's socket, past its own receive path, so that the
  // decoder's error text can be examined.
  test::Ss2022Server server(o);
  return test::run_sync([&]() -> awaitable<Result<shadowsocks::DecodedUdpPacket>> {
    auto datagram = co_await open_session(server, o);
    auto& session = std::get<shadowsocks::SsUdpSession>(datagram->get());
    std::vector<std::uint8_t> payload{7};
    (void)co_await session.send(payload, kTarget);
    std::vector<std::uint8_t> buf(outbound::kMaxDatagramSize);
    const std::size_t n = co_await session.socket().async_receive(asio::buffer(buf), asio::use_awaitable);
    // Only the `n` bytes received are passed on, not the whole buffer. The clock is the server's
    // own, so the difference the decoder sees comes from `clock_skew` alone.
    co_return shadowsocks::decrypt_udp_packet(o.method, o.user_key, std::span(buf).first(n), o.clock());
  }());
}

TEST(Ss2022Udp, ReplyTypeAndTimestampChecks) {
  const auto m = shadowsocks::SsMethod::Blake3ChaCha20Poly1305;
  auto type = raw_reply({.method = m, .user_key = key_of(m, 5), .response_type = 0});
  ASSERT_FALSE(type);
  EXPECT_EQ(type.error().text(), "invalid socket type, expecting 1, but found 0");

  // Frozen so that the difference is exactly the skew; a second passing between sending and
  // decoding would blur the line between 30 and 31.
  const shadowsocks::UnixClock frozen = [t = shadowsocks::system_unix_time()] { return t; };
  for (std::int64_t skew : {30, -30, 31, -31}) {
    auto reply = raw_reply({.method = m, .user_key = key_of(m, 6), .clock = frozen, .clock_skew = skew});
    if (std::abs(skew) <= 30) {
      EXPECT_TRUE(reply) << skew;
    } else {
      // Beyond 30 seconds either way the reply is refused, and the message ends with the signed
      // difference.
      ASSERT_FALSE(reply) << skew;
      EXPECT_TRUE(reply.error().text().starts_with("invalid timestamp "));
      EXPECT_TRUE(reply.error().text().ends_with(" = " + std::to_string(skew))) << reply.error().text();
    }
  }
}

TEST(ShadowsocksUdpDecoder, ShortPacketsFailWithoutReadingPastThem) {
  struct Case {
    shadowsocks::SsMethod method;
    std::size_t length;
    const char* text;
  };
  // The minimum for AES is 16 bytes of ids, 19 of header (type 1, timestamp 8, client session 8,
  // padding length 2) and a 16-byte tag, 51 in all; the ChaCha layout adds a 24-byte nonce for 75.
  // For Aes256Gcm, 40 bytes less the 32-byte salt leave 8, too few for a tag.
  const Case cases[] = {
      {shadowsocks::SsMethod::Blake3Aes128Gcm, 50, "packet too short, at least 51 bytes, but found 50 bytes"},
      {shadowsocks::SsMethod::Blake3Aes128Gcm, 42, "packet too short, at least 51 bytes, but found 42 bytes"},
      {shadowsocks::SsMethod::Blake3ChaCha20Poly1305, 74, "packet too short, at least 75 bytes, but found 74 bytes"},
      {shadowsocks::SsMethod::Aes256Gcm, 20, "packet too short for salt, at least 32 bytes, but only 20 bytes"},
      {shadowsocks::SsMethod::Aes256Gcm, 40, "packet too short for tag, at least 16 bytes, but only 8 bytes"},
      {shadowsocks::SsMethod::Aes128Ctr, 10, "packet too short, at least 16 bytes, but only 10 bytes"},
      {shadowsocks::SsMethod::None, 3, "invalid address in packet, address parse from buffer occur error"},
  };
  for (const auto& c : cases) {
    // Exactly `length` bytes on the heap, so a read past them is caught by the sanitizer.
    auto packet = std::make_unique<std::uint8_t[]>(c.length);
    // For the method None the first 0x01 reads as the IPv4 address type, which needs 7 bytes where
    // the packet has 3.
    std::fill_n(packet.get(), c.length, 0x01);
    const auto key = key_of(c.method, 1);
    auto decoded =
        shadowsocks::decrypt_udp_packet(c.method, key, {packet.get(), c.length}, shadowsocks::system_unix_time());
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_EQ(decoded.error().text(), c.text);
  }
}

TEST(ShadowsocksUdpDecoder, PaddingLongerThanThePacketIsRefused) {
  // A genuine 2022 reply whose padding length claims more than the packet holds.
  const auto m = shadowsocks::SsMethod::Blake3ChaCha20Poly1305;
  const auto key = key_of(m, 2);
  const std::uint64_t now = shadowsocks::system_unix_time();
  std::vector<std::uint8_t> nonce(24, 3);
  std::vector<std::uint8_t> plain;
  // Appends the low `n` bytes of `v`, highest first: `put(500, 2)` adds 0x01 0xF4.
  auto put = [&](std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) plain.push_back(std::uint8_t(v >> (8 * i)));
  };
  // Server session id, packet id, type 1, timestamp, client session id 5 and a padding length of
  // 500 with no padding behind it: 35 bytes in all.
  put(1, 8), put(1, 8), put(1, 1), put(now, 8), put(5, 8), put(500, 2);
  plain.resize(plain.size() + 16);
  auto aead = shadowsocks::ss2022_udp_session_cipher(m, key, 0);
  ASSERT_TRUE(aead);
  // The extra 16 bytes are room for the tag. The first 35 bytes are sealed in place and the tag is
  // written straight after them.
  const std::size_t n = plain.size() - 16;
  (*aead)->seal(nonce, {}, std::span(plain).first(n), std::span(plain).subspan(n).first<16>());
  std::vector<std::uint8_t> packet = nonce;
  packet.insert(packet.end(), plain.begin(), plain.end());
  // The tag is valid and the time matches, so only the length check can refuse this packet.
  auto decoded = shadowsocks::decrypt_udp_packet(m, key, packet, now);
  ASSERT_FALSE(decoded);
  // 24 bytes of nonce, 35 of header and 16 of tag make the 75 bytes present; the 500 claimed bring
  // the need to 575.
  EXPECT_EQ(decoded.error().text(), "packet too short, at least 575 bytes, but found 75 bytes");
}

TEST(ReplayWindow, AcceptsEachIdOnceWithinTheWindow) {
  shadowsocks::ReplayWindow w;
  EXPECT_TRUE(w.accept(5));
  EXPECT_FALSE(w.accept(5));
  EXPECT_TRUE(w.accept(3));  // late but new
  EXPECT_FALSE(w.accept(3));
  // A higher id moves the window forward. Id 5 is now too far back to be remembered, so it is
  // refused whether or not it was seen before.
  EXPECT_TRUE(w.accept(2000));
  EXPECT_FALSE(w.accept(5));  // now behind the window
  EXPECT_TRUE(w.accept(1999));
  EXPECT_FALSE(w.accept(1999));
  EXPECT_TRUE(w.accept(1000000));  // a jump clears the window
  EXPECT_FALSE(w.accept(2000));
  // An id just below the new highest is accepted after the jump, since clearing the window must
  // not mark unseen ids as used.
  EXPECT_TRUE(w.accept(999999));
  EXPECT_TRUE(w.accept(1000064));
  // Moving forward by 64 must not forget ids still inside the window: 1000000 was accepted above
  // and stays refused.
  EXPECT_FALSE(w.accept(1000000));
}

}  // namespace
}  // namespace kelvra
