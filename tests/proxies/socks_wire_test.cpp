// Golden bytes of the local SOCKS server.
#include <boost/asio/ip/tcp.hpp>

#include "tests/proxies/proxy_fixture.hpp"
#include "tests/support/blocking_client.hpp"
#include "tests/support/closed_port.hpp"

namespace kelvra::test {
namespace {

using namespace std::chrono_literals;

// A loopback server that echoes what it receives.
class EchoServer {
 public:
  // The acceptor belongs to the task: dropping the handle cancels the accept on a worker
  // later, so the acceptor must live until the task has unwound, not just until here.
  explicit EchoServer(runtime::Runtime& runtime) {
    boost::asio::ip::tcp::acceptor acceptor(runtime.context(), {boost::asio::ip::address_v4::loopback(), 0});
    port = acceptor.local_endpoint().port();
    task_ = runtime::spawn(runtime.executor(), run(std::move(acceptor)));
  }
  std::uint16_t port = 0;

 private:
  // Static and owning its acceptor, so it touches nothing of an EchoServer that may already be
  // gone.
  static boost::asio::awaitable<void> run(boost::asio::ip::tcp::acceptor acceptor) {
    namespace asio = boost::asio;
    for (;;) {
      auto socket = co_await acceptor.async_accept(asio::use_awaitable);
      // Detached, so a connection runs until its peer ends it, and the loop can go on accepting
      // others meanwhile.
      runtime::spawn(socket.get_executor(), echo(std::move(socket))).detach();
    }
  }
  static boost::asio::awaitable<void> echo(boost::asio::ip::tcp::socket socket) {
    namespace asio = boost::asio;
    std::array<char, 4096> buf;
    boost::system::error_code ec;
    for (;;) {
      // The peer's end of stream arrives in `ec` as well, which makes it the normal way out of the
      // loop.
      auto n = co_await socket.async_read_some(asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      co_await asio::async_write(socket, asio::buffer(buf.data(), n), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
    }
    socket.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
  }
  runtime::TaskHandle task_;
};

// The ten-byte SOCKS5 reply whose address is the client's own end of the connection. A local port
// of 50000 (0xC350) ends it with 0xC3, 0x50.
Bytes client_address_reply(std::uint8_t reply, const BlockingClient& client) {
  std::uint16_t port = client.local_port();
  return {0x05, reply, 0x00, 0x01, 127, 0, 0, 1, static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port)};
}

class SocksWire : public LocalProxyFixture {};

// A greeting is the version, the number of methods and the methods. Password (0x02) is chosen when
// no-auth (0x00) is not offered, and 0xFF answers a list with neither, the empty list included.
TEST_F(SocksWire, MethodChoice) {
  struct Case {
    Bytes greeting;
    Bytes reply;
  };
  const std::vector<Case> cases = {
      {{0x05, 0x01, 0x00}, {0x05, 0x00}},
      {{0x05, 0x02, 0x02, 0x00}, {0x05, 0x00}},  // no-auth chosen wherever it is
                                                 // offered
      {{0x05, 0x01, 0x02}, {0x05, 0x02}},
      {{0x05, 0x01, 0x01}, {0x05, 0xFF}},
      {{0x05, 0x00}, {0x05, 0xFF}},
  };
  for (const auto& c : cases) {
    BlockingClient client(socks_port);
    client.send(c.greeting);
    EXPECT_EQ(client.receive(2), c.reply);
  }
}

TEST_F(SocksWire, PasswordSubNegotiationNeverSucceeds) {
  struct Case {
    Bytes request;
    Bytes status;
  };
  // Version 1 with a non-empty name gets status 0xFF, even when the name is the byte 0xFF, which
  // is not valid UTF-8. A wrong version or a name of length 0 gets 0x01.
  const std::vector<Case> cases = {
      {{0x01, 0x01, 'u', 0x01, 'p'}, {0x01, 0xFF}},
      {{0x02, 0x01, 'u', 0x01, 'p'}, {0x01, 0x01}},
      {{0x01, 0x00}, {0x01, 0x01}},
      {{0x01, 0x01, 0xFF, 0x01, 'p'}, {0x01, 0xFF}},
  };
  for (const auto& c : cases) {
    BlockingClient client(socks_port);
    client.send(Bytes{0x05, 0x01, 0x02});
    ASSERT_EQ(client.receive(2), (Bytes{0x05, 0x02}));
    client.send(c.request);
    EXPECT_EQ(client.receive(2), c.status);
    EXPECT_TRUE(client.closed_by_peer());
  }
}

TEST_F(SocksWire, MalformedRequestsGetTheMappedReply) {
  struct Case {
    Bytes request;
    std::uint8_t reply;
  };
  // Each request is as long as a valid IPv4 one and has one wrong byte: the version, the command,
  // then the address type. Just the unknown command has a reply of its own, 0x07; the other two
  // get the general failure, 0x01.
  const std::vector<Case> cases = {
      {{0x04, 0x01, 0x00, 0x01, 1, 2, 3, 4, 0, 80}, 0x01},
      {{0x05, 0x04, 0x00, 0x01, 1, 2, 3, 4, 0, 80}, 0x07},
      {{0x05, 0x01, 0x00, 0x02, 1, 2, 3, 4, 0, 80}, 0x01},
  };
  for (const auto& c : cases) {
    BlockingClient client(socks_port);
    client.send(Bytes{0x05, 0x01, 0x00});
    ASSERT_EQ(client.receive(2), (Bytes{0x05, 0x00}));
    client.send(c.request);
    EXPECT_EQ(client.receive(10), client_address_reply(c.reply, client));
  }
}

TEST_F(SocksWire, BindAndUdpAssociate) {
  const Bytes requested{0x01, 10, 0, 0, 1, 0x1F, 0x90};
  {
    BlockingClient client(socks_port);
    // The greeting comes with the first three bytes of the request and the address follows in a
    // second send, so the server has to put the request together from what it already holds and
    // what it reads next.
    client.send(Bytes{0x05, 0x01, 0x00, 0x05, 0x02, 0x00});
    client.send(requested);
    // The method choice, then reply 0x07 (command not supported), which gives back the requested
    // address.
    Bytes expected{0x05, 0x00, 0x05, 0x07, 0x00};
    expected.insert(expected.end(), requested.begin(), requested.end());
    EXPECT_EQ(client.receive(expected.size()), expected);
    EXPECT_TRUE(client.closed_by_peer());
  }
  {
    BlockingClient client(socks_port);
    client.send(Bytes{0x05, 0x01, 0x00, 0x05, 0x03, 0x00});
    client.send(requested);
    EXPECT_EQ(client.receive(12), (Bytes{0x05, 0x00, 0x05, 0x00, 0x00, 0x01, 0x7F, 0x00, 0x00, 0x01, 0x04, 0x3E}));
    client.send(Bytes{1, 2, 3});  // ignored; the connection stays open
    EXPECT_FALSE(client.closed_by_peer(200ms));
  }
  // The running server shares this struct, so the change applies to the next client without a
  // restart, and the same association is now refused like BIND.
  socks_shared->config.mode = socks::InboundMode::Tcp;
  {
    BlockingClient client(socks_port);
    client.send(Bytes{0x05, 0x01, 0x00, 0x05, 0x03, 0x00});
    client.send(requested);
    Bytes expected{0x05, 0x00, 0x05, 0x07, 0x00};
    expected.insert(expected.end(), requested.begin(), requested.end());
    EXPECT_EQ(client.receive(expected.size()), expected);
  }
}

// Three ways for a connect to fail, which the client can tell apart: a blocked target gives reply
// 0x03, a refused connection 0x05, and a missing focus outbound closes the connection after the
// method choice with no reply at all.
TEST_F(SocksWire, ConnectRejectAndRefused) {
  connector->block("10.9.9.9:80");
  {
    BlockingClient client(socks_port);
    client.send(Bytes{0x05, 0x01, 0x00, 0x05, 0x01, 0x00, 0x01, 10, 9, 9, 9, 0, 80});
    EXPECT_EQ(client.receive(12), (Bytes{0x05, 0x00, 0x05, 0x03, 0x00, 0x01, 0, 0, 0, 0, 0, 0}));
  }
  const ClosedPort closed;
  const std::uint16_t dead = closed.port();
  {
    BlockingClient client(socks_port);
    client.send(Bytes{0x05, 0x01, 0x00, 0x05, 0x01, 0x00, 0x01, 127, 0, 0, 1, static_cast<std::uint8_t>(dead >> 8),
                      static_cast<std::uint8_t>(dead)});
    EXPECT_EQ(client.receive(12), (Bytes{0x05, 0x00, 0x05, 0x05, 0x00, 0x01, 0, 0, 0, 0, 0, 0}));
  }
  connector->no_focus = true;
  {
    BlockingClient client(socks_port);
    client.send(Bytes{0x05, 0x01, 0x00, 0x05, 0x01, 0x00, 0x01, 10, 9, 9, 9, 0, 80});
    EXPECT_EQ(client.receive(2), (Bytes{0x05, 0x00}));
    EXPECT_TRUE(client.closed_by_peer());
    EXPECT_TRUE(client.receive(1, 100ms).empty());
  }
}

TEST_F(SocksWire, Socks4AndPipelinedData) {
  EchoServer echo(runtime);
  const auto hi = static_cast<std::uint8_t>(echo.port >> 8);
  const auto lo = static_cast<std::uint8_t>(echo.port);
  {
    BlockingClient client(socks_port);
    // SOCKS4 puts the port before the address and ends the user id with a zero byte. What follows
    // that zero, "ping", is already data for the target.
    client.send(Bytes{0x04, 0x01, hi, lo, 127, 0, 0, 1, 'u', 0x00, 'p', 'i', 'n', 'g'});
    // The eight-byte grant (0x5A) and then the four echoed bytes.
    EXPECT_EQ(client.receive(12), (Bytes{0x00, 0x5A, 0, 0, 0, 0, 0, 0, 'p', 'i', 'n', 'g'}));
  }
  {
    BlockingClient client(socks_port);  // SOCKS4a with a host name
    client.send(Bytes{0x04, 0x01, hi, lo, 0, 0, 0, 1, 0x00, 'l', 'o', 'c', 'a', 'l', 'h', 'o', 's', 't', 0x00});
    EXPECT_EQ(client.receive(8), (Bytes{0x00, 0x5A, 0, 0, 0, 0, 0, 0}));
    client.send(Bytes{'x'});
    EXPECT_EQ(client.receive(1), (Bytes{'x'}));
  }
  {
    BlockingClient client(socks_port);  // BIND
    client.send(Bytes{0x04, 0x02, hi, lo, 127, 0, 0, 1, 0x00});
    EXPECT_EQ(client.receive(8), (Bytes{0x00, 0x5B, 0, 0, 0, 0, 0, 0}));
  }
  {
    BlockingClient client(socks_port);  // user id never terminated
    client.send(Bytes{0x04, 0x01, hi, lo, 127, 0, 0, 1, 'u'});
    // Closes only the sending side, so the client could still receive a reply; the check is that
    // none comes.
    client.shutdown_send();
    EXPECT_TRUE(client.receive(1).empty());
  }
}

TEST_F(SocksWire, DataSentWithTheRequestIsTheFirstData) {
  // Sent in one piece with the request, the data must reach the origin at once, not
  // after the relay's wait for first data.
  EchoServer echo(runtime);
  // Makes the connector count the streams, which the check of the total at the end relies on.
  connector->proxied = true;
  const Bytes data(600, 'p');  // more than one read of the handshake buffer
  {
    BlockingClient client(socks_port);
    Bytes message{
        0x04, 0x01, static_cast<std::uint8_t>(echo.port >> 8), static_cast<std::uint8_t>(echo.port), 127, 0, 0, 1,
        'u',  0x00};
    message.insert(message.end(), data.begin(), data.end());
    client.send(message);
    EXPECT_EQ(client.receive(8), (Bytes{0x00, 0x5A, 0, 0, 0, 0, 0, 0}));
    // The short limit is part of the test: the whole data has to be back within 300 ms.
    EXPECT_EQ(client.receive(data.size(), 300ms), data);
  }
  BlockingClient client(socks_port);
  Bytes message{0x05,
                0x01,
                0x00,
                0x05,
                0x01,
                0x00,
                0x01,
                127,
                0,
                0,
                1,
                static_cast<std::uint8_t>(echo.port >> 8),
                static_cast<std::uint8_t>(echo.port)};
  // Greeting, request and data now travel in a single send, so the server finds data behind two
  // handshake messages instead of one.
  message.insert(message.end(), data.begin(), data.end());
  client.send(message);
  EXPECT_EQ(client.receive(2), (Bytes{0x05, 0x00}));
  const Bytes reply = client.receive(10);
  ASSERT_EQ(reply.size(), 10u);
  EXPECT_EQ(reply[1], 0x00);
  EXPECT_EQ(client.receive(data.size(), 300ms), data);
  // The relay has to carry on after the data that came with the handshake.
  client.send(Bytes{'x'});
  EXPECT_EQ(client.receive(1), (Bytes{'x'}));
  // Both connections share the counter: 2 * 600 + 1 = 1201. Handshake bytes are not in it, and the
  // data that came with the request is counted once.
  EXPECT_EQ(connector->counter->uploaded.load(), 2 * data.size() + 1);
}

TEST_F(SocksWire, PipelinedRequestGetsBothRepliesInOnePiece) {
  EchoServer echo(runtime);
  const auto hi = static_cast<std::uint8_t>(echo.port >> 8);
  const auto lo = static_cast<std::uint8_t>(echo.port);
  {
    BlockingClient client(socks_port);
    client.send(Bytes{0x05, 0x01, 0x00, 0x05, 0x01, 0x00, 0x01, 127, 0, 0, 1, hi, lo});
    // A single receive has to give all 12 bytes: the two of the method choice and the ten of the
    // reply.
    const Bytes replies = client.receive_once();
    ASSERT_EQ(replies.size(), 12u);
    EXPECT_EQ(Bytes(replies.begin(), replies.begin() + 4), (Bytes{0x05, 0x00, 0x05, 0x00}));
  }
  // A client that waits for the method choice gets it first; so does one that sent only
  // part of its request with the greeting.
  for (const Bytes& early : {Bytes{}, Bytes{0x05, 0x01, 0x00}}) {
    BlockingClient client(socks_port);
    Bytes greeting{0x05, 0x01, 0x00};
    greeting.insert(greeting.end(), early.begin(), early.end());
    client.send(greeting);
    EXPECT_EQ(client.receive_once(), (Bytes{0x05, 0x00}));
    Bytes rest{0x05, 0x01, 0x00, 0x01, 127, 0, 0, 1, hi, lo};
    // Takes off what went out with the greeting. After three early bytes the rest starts at the
    // address type; after none it is the whole request.
    rest.erase(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(early.size()));
    client.send(rest);
    const Bytes reply = client.receive(10);
    ASSERT_EQ(reply.size(), 10u);
    EXPECT_EQ(reply[1], 0x00);
  }
}

TEST_F(SocksWire, UnknownFirstBytesCloseWithoutReply) {
  // Neither byte is a SOCKS version the server answers (0x04 or 0x05), so it has no protocol to
  // reply in.
  for (std::uint8_t first : {std::uint8_t{0x16}, std::uint8_t{0x00}}) {
    BlockingClient client(socks_port);
    client.send(Bytes{first, 0x03, 0x01});
    EXPECT_TRUE(client.closed_by_peer());
    EXPECT_TRUE(client.receive(1, 100ms).empty());
  }
  // A client that ends without sending a byte gets the same treatment: the connection ends and
  // nothing was written to it.
  BlockingClient silent(socks_port);
  silent.shutdown_send();
  EXPECT_TRUE(silent.receive(1).empty());
}

TEST_F(SocksWire, ProxiedBytesAreCounted) {
  EchoServer echo(runtime);
  connector->proxied = true;
  BlockingClient client(socks_port);
  client.send(Bytes{0x05, 0x01, 0x00, 0x05, 0x01, 0x00, 0x01, 127, 0, 0, 1, static_cast<std::uint8_t>(echo.port >> 8),
                    static_cast<std::uint8_t>(echo.port)});
  // Takes both handshake replies first, so that the next receive holds relayed bytes alone.
  ASSERT_EQ(client.receive(12).size(), 12u);
  client.send(Bytes(100, 'a'));
  EXPECT_EQ(client.receive(100).size(), 100u);
  // Read once the echo is back, when the bytes have passed both ways. Exactly 100 each way means
  // that the handshake is not counted.
  EXPECT_EQ(connector->counter->uploaded.load(), 100u);
  EXPECT_EQ(connector->counter->downloaded.load(), 100u);
}

}  // namespace
}  // namespace kelvra::test
