// Targets that name the servers' own ports in another numeric spelling. A line server
// resolves such a name as the C library does and would connect back to the servers, so
// the guard must read the name the same way and refuse it before anything is connected.
#include <netdb.h>

#include "tests/proxies/proxy_fixture.hpp"
#include "tests/support/blocking_client.hpp"

namespace kelvra::test {
namespace {

using namespace std::chrono_literals;

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Stands in for a line: names are resolved as a line server resolves them (numeric
// spellings included) and the stream counts as proxied, so no check of where a direct
// connection landed can help. It counts its connects and refuses past a few, so that a
// request that loops through the servers ends soon.
class LineLikeConnector final : public proxy::TargetConnector {
 public:
  std::atomic<int> connects = 0;

  boost::asio::awaitable<Result<proxy::AutoProxyStream>> connect(const Address& target) override {
    namespace asio = boost::asio;
    if (++connects > 4) co_return fail(io_other("loop cut by the test"));
    asio::ip::tcp::endpoint endpoint;
    if (const auto* name = std::get_if<DomainName>(&target)) {
      addrinfo hints{};
      hints.ai_family = AF_INET;
      hints.ai_flags = AI_NUMERICHOST;
      addrinfo* found = nullptr;
      if (getaddrinfo(name->host.c_str(), nullptr, &hints, &found) != 0) co_return fail(io_other("unresolved"));
      endpoint.address(asio::ip::address_v4(ntohl(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr)));
      endpoint.port(name->port);
      freeaddrinfo(found);
    } else {
      endpoint = std::get<SocketAddress>(target).tcp();
    }
    const auto this_executor = co_await asio::this_coro::executor;
    asio::ip::tcp::socket socket(this_executor);
    boost::system::error_code ec;
    co_await socket.async_connect(endpoint, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return fail(io_error_from(ec));
    co_return proxy::AutoProxyStream{std::make_unique<net::TcpStream>(std::move(socket)), true};
  }
};

class OwnListenerSpellings : public LocalProxyFixture {};

TEST_F(OwnListenerSpellings, AreRefusedBeforeAnythingIsConnected) {
  auto line = std::make_shared<LineLikeConnector>();
  http_service->connector = line;
  socks_shared->connector = line;
  const char* spellings[] = {"127.000.000.001", "127.1", "127.0.1", "2130706433", "0x7f000001", "0177.0.0.01"};
  for (std::uint16_t port : {http_port, socks_port}) {
    for (const std::string host : spellings) {
      const std::string authority = host + ":" + std::to_string(port);
      BlockingClient forward(http_port);
      forward.send("GET http://" + authority + "/ HTTP/1.1\r\n\r\n");
      EXPECT_EQ(text(forward.receive(12, 30000ms)), "HTTP/1.1 500") << authority;

      BlockingClient tunnel(http_port);
      tunnel.send("CONNECT " + authority + " HTTP/1.1\r\n\r\n");
      EXPECT_EQ(text(tunnel.receive(12, 30000ms)), "HTTP/1.1 500") << authority;

      BlockingClient socks5(socks_port);
      Bytes request{0x05, 0x01, 0x00, 0x05, 0x01, 0x00, 0x03, static_cast<std::uint8_t>(host.size())};
      for (char letter : host) request.push_back(static_cast<std::uint8_t>(letter));
      request.push_back(static_cast<std::uint8_t>(port >> 8));
      request.push_back(static_cast<std::uint8_t>(port));
      socks5.send(request);
      const Bytes reply = socks5.receive(12, 30000ms);
      ASSERT_GE(reply.size(), 4u) << authority;
      EXPECT_NE(reply[3], 0x00) << authority;  // after the method choice, the refusal
    }
  }
  EXPECT_EQ(line->connects, 0);

  // Another port of loopback, spelled the same ways, still goes through the line.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor other(io, {boost::asio::ip::address_v4::loopback(), 0});
  BlockingClient tunnel(http_port);
  tunnel.send("CONNECT 127.1:" + std::to_string(other.local_endpoint().port()) + " HTTP/1.1\r\n\r\n");
  EXPECT_EQ(text(tunnel.receive(12, 30000ms)), "HTTP/1.1 200");
  EXPECT_EQ(line->connects, 1);
}

}  // namespace
}  // namespace kelvra::test
