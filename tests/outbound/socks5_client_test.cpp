// The SOCKS5 client against a scripted server on loopback, and against microsocks.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "core/common/bytes.hpp"
#include "core/outbound/connect_outbound.hpp"
#include "core/outbound/socks/tcprelay.hpp"
#include "tests/outbound/transfer.hpp"
#include "tests/support/io_test.hpp"
#include "tests/support/peer_process.hpp"

namespace kelvra {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

struct Script {
  Bytes method_selection;      // sent after the greeting
  std::optional<Bytes> reply;  // sent after the request; none: close instead
  bool silent = false;         // never answer the greeting
};

class Socks5Client : public ::testing::Test {
 protected:
  Socks5Client() : acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {}

  // Serves one connection by `script`, recording the greeting and the request.
  void serve(Script script) {
    asio::co_spawn(
        io,
        [this, script]() -> asio::awaitable<void> {
          boost::system::error_code ec;
          auto socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
          if (ec) co_return;
          greeting.resize(3);
          co_await asio::async_read(socket, asio::buffer(greeting), asio::redirect_error(asio::use_awaitable, ec));
          if (!script.silent) {
            co_await asio::async_write(socket, asio::buffer(script.method_selection),
                                       asio::redirect_error(asio::use_awaitable, ec));
            if (script.reply) {
              request.resize(4 + 1 + 11 + 2);  // the destination used below: a name of 11 bytes
              co_await asio::async_read(socket, asio::buffer(request), asio::redirect_error(asio::use_awaitable, ec));
              co_await asio::async_write(socket, asio::buffer(*script.reply),
                                         asio::redirect_error(asio::use_awaitable, ec));
            } else {
              socket.close();
              co_return;
            }
          }
          Bytes sink(64);
          while (!ec)
            co_await socket.async_read_some(asio::buffer(sink), asio::redirect_error(asio::use_awaitable, ec));
        },
        asio::detached);
  }

  outbound::Socks5Config server() { return {SocketAddress::from(acceptor.local_endpoint())}; }

  asio::io_context io;
  tcp::acceptor acceptor;
  Bytes greeting;
  Bytes request;
  net::DnsContext dns;
  net::ConnectOpts opts;
  const Address destination = DomainName{"example.org", 0x1F90};
};

TEST_F(Socks5Client, ConnectLeavesTheStreamAfterTheReply) {
  serve({{5, 0}, Bytes{5, 0, 0, 1, 10, 0, 0, 1, 0x12, 0x34, 'h', 'i'}});
  const outbound::OutboundSettings settings = server();
  test::run_io_test(io, [&]() -> asio::awaitable<void> {
    auto stream = co_await outbound::connect_outbound(outbound::OutboundEnv{dns, opts}, settings, destination);
    CO_ASSERT_OK(stream);
    EXPECT_EQ((*stream)->relay_buffer_size(), 4096u);
    Bytes first(2);
    CO_ASSERT(co_await read_exact(**stream, first));
    EXPECT_EQ(first, (Bytes{'h', 'i'}));
  }());
  EXPECT_EQ(greeting, (Bytes{5, 1, 0}));
  Bytes expected{5, 1, 0, 3, 11};
  expected.insert(expected.end(), {'e', 'x', 'a', 'm', 'p', 'l', 'e', '.', 'o', 'r', 'g', 0x1F, 0x90});
  EXPECT_EQ(request, expected);
}

TEST_F(Socks5Client, FailureTexts) {
  const std::string prefix = "connect remote socks5 server err:";
  struct Case {
    const char* name;
    Script script;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"greeting answered by version 4", {{4, 0}, std::nullopt}, prefix + "unsupported socks version 0x4"},
      {"reply with version 4", {{5, 0}, Bytes{4, 0, 0, 1, 0, 0, 0, 0, 0, 0}}, prefix + "unsupported socks version 0x4"},
      {"connection refused", {{5, 0}, Bytes{5, 5, 0, 1, 0, 0, 0, 0, 0, 0}}, prefix + "Connection refused"},
      {"other reply", {{5, 0}, Bytes{5, 10, 0, 1, 0, 0, 0, 0, 0, 0}}, prefix + "Other reply (10)"},
      {"bound address of type 2, success", {{5, 0}, Bytes{5, 0, 0, 2, 0, 0}}, prefix + "address typr not support"},
      {"bound address of type 2, refused", {{5, 0}, Bytes{5, 5, 0, 2, 0, 0}}, prefix + "address typr not support"},
      {"closed after the method selection", {{5, 0}, std::nullopt}, prefix + "early eof"},
      {"no acceptable method", {{5, 0xFF}, std::nullopt}, prefix + "no acceptable socks5 method, server chose 0xff"},
  };
  const outbound::OutboundSettings settings = server();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serve(c.script);
    test::run_io_test(io, [&]() -> asio::awaitable<void> {
      auto stream = co_await outbound::connect_outbound(outbound::OutboundEnv{dns, opts}, settings, destination);
      CO_ASSERT(!stream);
      EXPECT_EQ(stream.error().text(), c.text);
      EXPECT_TRUE(stream.error().is(IoErrorKind::Other));
    }());
  }
}

TEST_F(Socks5Client, SilentServerTimesOut) {
  serve({{}, std::nullopt, true});
  const outbound::OutboundSettings settings = server();
  test::run_io_test(io, [&]() -> asio::awaitable<void> {
    outbound::OutboundEnv env{dns, opts};
    env.limits.socks5 = std::chrono::milliseconds(200);
    auto stream = co_await outbound::connect_outbound(env, settings, destination);
    CO_ASSERT(!stream);
    EXPECT_EQ(stream.error().text(), std::string("connect remote socks5 server timeout"));
  }());
}

TEST_F(Socks5Client, ThroughMicrosocks) {
  const auto microsocks = test::find_program("microsocks");
  if (!microsocks) GTEST_SKIP() << "microsocks not on PATH";
  auto proxy = test::start_on_free_ports([&](const std::vector<std::uint16_t>& ports) {
    return std::vector<std::string>{*microsocks, "-i", "127.0.0.1", "-p", std::to_string(ports[0])};
  });
  ASSERT_TRUE(proxy) << proxy.error();
  const auto port = proxy->port();
  tcp::acceptor origin(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  test::start_echo_origin(origin);
  const outbound::OutboundSettings settings =
      outbound::Socks5Config{SocketAddress{asio::ip::make_address("127.0.0.1"), port}};
  const Address target = SocketAddress::from(origin.local_endpoint());
  const auto payload = test::random_payload(1 << 20);
  test::run_io_test(io, [&]() -> asio::awaitable<void> {
    auto stream = co_await outbound::connect_outbound(outbound::OutboundEnv{dns, opts}, settings, target);
    CO_ASSERT_OK(stream);
    auto echoed = co_await test::echo_through(**stream, payload);
    CO_ASSERT_OK(echoed);
    EXPECT_TRUE(*echoed == payload);
  }());
}

}  // namespace
}  // namespace kelvra
