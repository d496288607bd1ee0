// The upstream SOCKS5 UDP association against a scripted SOCKS5 server: where the datagrams
// go for each form of relay address, the refusals, and what the receive drops or reports.
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "core/common/bytes.hpp"
#include "core/outbound/datagram.hpp"
#include "tests/support/async.hpp"
#include "tests/udprelay/udp_peers.hpp"

namespace kelvra::test {
namespace {

namespace asio = boost::asio;
using asio::awaitable;
using asio::ip::tcp;
using asio::ip::udp;

// Builds a SOCKS5 reply: version, code, reserved zero, type, address, port. The address goes in
// exactly as given, so for type 3 the caller must already have put the length byte before the
// name.
Bytes reply_naming(std::uint8_t code, std::uint8_t type, const Bytes& address, std::uint16_t port) {
  Bytes reply{0x05, code, 0x00, type};
  for (std::uint8_t byte : address) reply.push_back(byte);
  // The port goes high byte first: 8443 is 0x20FB, giving 0x20 then 0xFB.
  reply.push_back(static_cast<std::uint8_t>(port >> 8));
  reply.push_back(static_cast<std::uint8_t>(port));
  return reply;
}

// The relay answers in the target's place, so nothing has to listen on port 9.
const Address kTarget = SocketAddress{asio::ip::address_v4::loopback(), 9};

TEST(Socks5Datagram, ReachesTheRelayInEachAddressForm) {
  UdpEcho relay;  // an echo returns each request as a valid answer from its target
  const std::string literal = "127.0.0.1";
  // The name form needs its length in front: 9, then the nine characters of 127.0.0.1.
  Bytes named{static_cast<std::uint8_t>(literal.size())};
  named.insert(named.end(), literal.begin(), literal.end());
  struct Case {
    const char* name;
    Bytes reply;
  };
  const Case cases[] = {
      {"ip", reply_naming(0, 1, {127, 0, 0, 1}, relay.port())},
      {"unspecified: the server's own address", reply_naming(0, 1, {0, 0, 0, 0}, relay.port())},
      {"name", reply_naming(0, 3, named, relay.port())},
  };
  for (const auto& c : cases) {
    ScriptedSocks5Server server(0, c.reply);
    run_sync([&]() -> awaitable<void> {
      auto opened = co_await outbound::open_socks5_datagram(server.endpoint());
      EXPECT_TRUE(opened) << c.name << ": " << (opened ? "" : opened.error().text());
      // A plain `co_return` ends this case and lets the loop go on. The ASSERT macros contain a
      // `return`, which a coroutine does not allow.
      if (!opened) co_return;
      outbound::OutboundDatagram datagram(std::move(*opened));
      const Bytes payload{'u', 'd', 'p'};
      EXPECT_TRUE(co_await datagram.send_to(payload, kTarget)) << c.name;
      Bytes buf(outbound::kMaxDatagramSize);
      auto got = co_await datagram.receive_from(buf);
      EXPECT_TRUE(got) << c.name;
      if (!got) co_return;
      EXPECT_EQ(got->source, kTarget) << c.name;
      // The buffer has the maximum size, so the comparison covers just the `length` bytes that
      // were received.
      EXPECT_EQ(Bytes(buf.data(), buf.data() + got->length), payload) << c.name;
    }());
  }
}

TEST(Socks5Datagram, RefusalsFailTheOpen) {
  struct Case {
    std::uint8_t method;
    Bytes reply;
    std::string text;
  };
  // The refusals come at two stages. Method 0xFF ends the handshake before any request, hence the
  // empty reply; in the second case the method is accepted and reply code 5 refuses the
  // association.
  const Case cases[] = {
      {0xFF, {}, "socks5 server chose method 0xff, not the offered no-authentication method"},
      {0x00, reply_naming(5, 1, {0, 0, 0, 0}, 0), "Connection refused"},
  };
  for (const auto& c : cases) {
    ScriptedSocks5Server server(c.method, c.reply);
    const std::string outcome = run_sync([&]() -> awaitable<std::string> {
      auto opened = co_await outbound::open_socks5_datagram(server.endpoint());
      // An unexpected success becomes the text "opened", so it fails the comparison below instead
      // of reading a missing error.
      co_return opened ? std::string("opened") : opened.error().text();
    }());
    EXPECT_EQ(outcome, c.text);
  }
}

TEST(Socks5Datagram, FragmentsAreSkippedAndBrokenHeadersReported) {
  asio::io_context io;
  udp::socket relay(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
  ScriptedSocks5Server server(0, reply_naming(0, 1, {127, 0, 0, 1}, relay.local_endpoint().port()));
  run_sync([&]() -> awaitable<void> {
    auto opened = co_await outbound::open_socks5_datagram(server.endpoint());
    EXPECT_TRUE(opened);
    if (!opened) co_return;
    outbound::OutboundDatagram datagram(std::move(*opened));
    const Bytes hello{'h', 'i'};
    EXPECT_TRUE(co_await datagram.send_to(hello, kTarget));
    Bytes first(64);
    udp::endpoint client;
    // This receive is needed for the sender's endpoint, which the scripted answers must go to. It
    // blocks the thread, which works because the send above has already completed.
    relay.receive_from(asio::buffer(first), client);

    // The third byte is the fragment number. The header takes 10 bytes for an IPv4 address, so 'f'
    // is the payload. All three datagrams are sent before the first receive, and their order
    // decides what each receive meets.
    relay.send_to(asio::buffer(Bytes{0, 0, 3, 1, 127, 0, 0, 1, 0, 9, 'f'}), client);  // fragment 3
    relay.send_to(asio::buffer(Bytes{0, 0, 0, 1, 127, 0, 0, 1, 0, 9, 'o', 'k'}), client);
    relay.send_to(asio::buffer(Bytes{0, 0}), client);  // shorter than a header
    Bytes buf(outbound::kMaxDatagramSize);
    auto got = co_await datagram.receive_from(buf);
    EXPECT_TRUE(got);
    if (got) {
      EXPECT_EQ(Bytes(buf.data(), buf.data() + got->length), (Bytes{'o', 'k'}));
    }
    // The first receive passed over the fragment and returned "ok". The two-byte datagram is next,
    // and it ends this call with an error instead of being skipped.
    auto broken = co_await datagram.receive_from(buf);
    EXPECT_FALSE(broken);
    if (!broken) {
      EXPECT_TRUE(broken.error().text().starts_with("socks5 udp recv  err:")) << broken.error().text();
    }
  }());
}

}  // namespace
}  // namespace kelvra::test
