// The 2022 client stream against the test server: echo through every method, multi-user
// identity headers, the server's clock, its salt echo, its type byte and split headers.
#include <gtest/gtest.h>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "core/net/tcp_stream.hpp"
#include "core/outbound/shadowsocks/tcprelay/ss2022_codec.hpp"
#include "core/outbound/shadowsocks/tcprelay/ss2022_error.hpp"
#include "core/outbound/shadowsocks/tcprelay/ss2022_writer.hpp"
#include "core/outbound/shadowsocks/tcprelay/ss_client_stream.hpp"
#include "tests/support/async.hpp"
#include "tests/support/bytes.hpp"
#include "tests/support/ss2022_server.hpp"

namespace kelvra {
namespace {

namespace asio = boost::asio;
using asio::awaitable;
using asio::use_awaitable;
using asio::ip::tcp;
using Keys = std::vector<std::vector<std::uint8_t>>;

const Address kDestination = DomainName{"echo.test", 7};

using test::key_of;

// The identity keys are copied into a shared constant list, so the config does not depend on the
// caller's `iks` staying alive.
outbound::SsServerConfig config_of(std::uint16_t port, shadowsocks::SsMethod method, std::span<const std::uint8_t> key,
                                   const Keys& iks) {
  outbound::SsServerConfig config;
  config.server = SocketAddress{asio::ip::address_v4::loopback(), port};
  config.method = method;
  config.key.assign(key.begin(), key.end());
  config.identity_keys = std::make_shared<const Keys>(iks);
  return config;
}

// A stream to the server; with a clock, it is built with that clock instead of the
// system's.
awaitable<StreamPtr> connect_stream(std::uint16_t port, shadowsocks::SsMethod method, std::span<const std::uint8_t> key,
                                    const Keys& iks, shadowsocks::UnixClock clock = nullptr) {
  const auto this_executor = co_await asio::this_coro::executor;
  tcp::socket socket(this_executor);
  co_await socket.async_connect({asio::ip::address_v4::loopback(), port}, use_awaitable);
  auto inner = std::make_unique<net::TcpStream>(std::move(socket));
  const auto config = config_of(port, method, key, iks);
  // `new_ss_client_stream` takes no clock, so here the codecs are built by hand and handed to the
  // stream. The salt is a fixed pattern of the length the method asks for.
  if (clock) {
    std::vector<std::uint8_t> salt(shadowsocks::method_info(method).iv_size, 0x11);
    auto codecs = shadowsocks::make_ss2022_codecs(config, salt, clock);
    // EXPECT is used because the ASSERT macros contain a plain `return`, which a coroutine does
    // not allow.
    EXPECT_TRUE(codecs);
    co_return std::make_unique<shadowsocks::ClientStream>(std::move(inner), method, std::move(*codecs), kDestination);
  }
  auto stream = shadowsocks::new_ss_client_stream(std::move(inner), config, kDestination);
  EXPECT_TRUE(stream) << stream.error().text();
  co_return std::move(*stream);
}

// Writes `data` in relay-sized writes while reading the echo; returns what came back.
awaitable<Result<std::vector<std::uint8_t>>> echo(AsyncStream& stream, const std::vector<std::uint8_t>& data) {
  using namespace asio::experimental::awaitable_operators;
  // `write_some` may take less than it is offered, so the loop advances by the count it returns.
  // The final shutdown ends the sending side, which lets the server finish its echo and the reader
  // below see the end.
  auto writer = [&]() -> awaitable<Status> {
    std::span<const std::uint8_t> rest(data);
    while (!rest.empty()) {
      auto n = co_await stream.write_some(rest.first(std::min(rest.size(), stream.relay_buffer_size())));
      if (!n) co_return fail(n.error());
      rest = rest.subspan(*n);
    }
    co_return co_await stream.shutdown();
  };
  auto reader = [&]() -> awaitable<Result<std::vector<std::uint8_t>>> {
    std::vector<std::uint8_t> got;
    std::vector<std::uint8_t> buf(stream.relay_buffer_size());
    for (;;) {
      auto n = co_await stream.read_some(buf);
      if (!n) co_return fail(n.error());
      // A read of zero bytes is the end of the stream and the only successful way out of this
      // loop.
      if (*n == 0) co_return got;
      got.insert(got.end(), buf.data(), buf.data() + *n);
    }
  };
  // Both directions run at the same time. Writing everything first could hang on large data: with
  // nobody reading the echo, the socket buffers fill up and both sides wait. A failure carried in
  // a `Result` is not an exception, so it does not cancel the other half.
  auto [wrote, read] = co_await (writer() && reader());
  // When both halves fail, the write error is the one reported.
  if (!wrote) co_return fail(wrote.error());
  co_return read;
}

// One connection through a server with `options`; the result of reading the echo of a
// short message.
Result<std::vector<std::uint8_t>> short_echo(test::Ss2022ServerOptions options) {
  // The server is declared outside the coroutine, which refers to it, and so lives until
  // `run_sync` has returned.
  test::Ss2022Server server(options);
  return test::run_sync([&]() -> awaitable<Result<std::vector<std::uint8_t>>> {
    auto stream =
        co_await connect_stream(server.port(), options.method, options.user_key, options.identity_keys, options.clock);
    const std::vector<std::uint8_t> hello{'h', 'e', 'l', 'l', 'o'};
    co_return co_await echo(*stream, hello);
  }());
}

TEST(Ss2022Stream, EchoesOneMebibyteEachWayForEveryMethod) {
  // 1 << 20 is 1048576 bytes. At 65551 bytes a write that takes at least 16 calls, so the test
  // also crosses many chunk boundaries. The fixed seed makes a failure repeatable.
  const auto data = test::random_bytes(1 << 20, 99);
  std::uint32_t seed = 1;
  for (const auto& c : test::kSs2022EchoCases) {
    const auto options = test::echo_case_options(c, seed);
    test::Ss2022Server server(options);
    auto got = test::run_sync([&]() -> awaitable<Result<std::vector<std::uint8_t>>> {
      auto stream = co_await connect_stream(server.port(), c.method, options.user_key, options.identity_keys);
      EXPECT_EQ(stream->relay_buffer_size(), 65551u);
      co_return co_await echo(*stream, data);
    }());
    const std::string name(shadowsocks::method_info(c.method).name);
    ASSERT_TRUE(got) << name << ": " << got.error().text();
    EXPECT_TRUE(*got == data) << name << " with " << c.identity_keys << " identity keys";
    ASSERT_EQ(server.targets().size(), 1u);
    // The server must have seen one connection, carrying the address the client put into its
    // request header.
    EXPECT_EQ(server.targets()[0], kDestination);
    EXPECT_EQ(server.refused(), 0);
  }
}

TEST(Ss2022Stream, WrongIdentityKeyIsRefusedByTheServer) {
  const auto m = shadowsocks::SsMethod::Blake3Aes128Gcm;
  test::Ss2022ServerOptions options{.method = m, .user_key = key_of(m, 1), .identity_keys = {key_of(m, 2)}};
  test::Ss2022Server server(options);
  // Only the identity key differs, made from seed 3 where the server holds seed 2; the user key is
  // the right one.
  const Keys wrong = {key_of(m, 3)};
  auto got = test::run_sync([&]() -> awaitable<Result<std::vector<std::uint8_t>>> {
    auto stream = co_await connect_stream(server.port(), m, options.user_key, wrong);
    const std::vector<std::uint8_t> data{1, 2, 3};
    co_return co_await echo(*stream, data);
  }());
  // The server closes without a response header: a clean end with nothing read, or a
  // reset when our bytes were still unread on its side.
  EXPECT_TRUE(!got || got->empty());
  EXPECT_EQ(server.refused(), 1);
}

TEST(Ss2022Stream, ServerClockSkew) {
  const auto m = shadowsocks::SsMethod::Blake3ChaCha20Poly1305;
  // The time is read once and then held for client and server alike. With a running clock, a
  // second passing between the two readings could turn a skew of 30 into 31 and fail the test at
  // random.
  const shadowsocks::UnixClock frozen = [t = shadowsocks::system_unix_time()] { return t; };
  for (std::int64_t skew : {30, -30, 31, -31}) {
    auto got = short_echo({.method = m, .user_key = key_of(m, 7), .clock = frozen, .clock_skew = skew});
    // The limit of 30 seconds is inclusive and holds in both directions: 30 and -30 pass, 31 and
    // -31 are refused.
    if (std::abs(skew) <= 30) {
      EXPECT_TRUE(got) << skew << ": " << got.error().text();
    } else {
      ASSERT_FALSE(got) << skew;
      // The same error answers both to its precise kind and to the general I/O kind, so callers
      // may test for either.
      EXPECT_TRUE(got.error().is(shadowsocks::Ss2022TcpErrorKind::InvalidTimestamp));
      EXPECT_TRUE(got.error().is(IoErrorKind::Other));
      EXPECT_TRUE(got.error().text().starts_with("invalid timestamp ")) << got.error().text();
      // The message ends with the signed difference, for instance " = -31" when the server's clock
      // is behind.
      EXPECT_TRUE(got.error().text().ends_with(" = " + std::to_string(skew))) << got.error().text();
    }
  }
}

TEST(Ss2022Stream, ResponseHeaderFaults) {
  const auto m = shadowsocks::SsMethod::Blake3Aes256Gcm;
  // The response header repeats the salt of the request it answers. A different salt would mean
  // that the reply belongs to another connection.
  auto salt = short_echo({.method = m, .user_key = key_of(m, 8), .wrong_salt_echo = true});
  ASSERT_FALSE(salt);
  EXPECT_EQ(salt.error().text(), "received TCP response header with unmatched salt");

  // Responses are marked 1 and requests 0, so a request sent back to the client is not taken for
  // an answer.
  auto type = short_echo({.method = m, .user_key = key_of(m, 9), .response_type = 0});
  ASSERT_FALSE(type);
  EXPECT_EQ(type.error().text(), "invalid stream type, expecting 0x1, but found 0x0");

  // TCP may deliver the header in pieces, and the client has to go on reading until it is
  // complete.
  auto split = short_echo({.method = shadowsocks::SsMethod::Blake3Aes128Gcm,
                           .user_key = key_of(shadowsocks::SsMethod::Blake3Aes128Gcm, 10),
                           .split_response_header = true});
  ASSERT_TRUE(split) << split.error().text();
  EXPECT_EQ(*split, (std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'}));
}

// A server that sends `reply` and closes.
Result<std::size_t> read_from_closing_server(shadowsocks::SsMethod m, std::vector<std::uint8_t> reply) {
  return test::run_sync([&]() -> awaitable<Result<std::size_t>> {
    const auto executor = co_await asio::this_coro::executor;
    tcp::acceptor acceptor(executor, {asio::ip::address_v4::loopback(), 0});
    tcp::socket client(executor);
    // The connection completes through the listen backlog before `async_accept` is awaited, so one
    // coroutine can play both ends.
    co_await client.async_connect(acceptor.local_endpoint(), use_awaitable);
    tcp::socket server = co_await acceptor.async_accept(use_awaitable);
    if (!reply.empty()) co_await asio::async_write(server, asio::buffer(reply), use_awaitable);
    // Bytes already sent stay readable after the close. The client has sent nothing, so the close
    // appears as an orderly end and not as a reset.
    server.close();
    // The port 1 in the config is never dialled, since the stream wraps a socket that is already
    // connected.
    auto stream = shadowsocks::new_ss_client_stream(std::make_unique<net::TcpStream>(std::move(client)),
                                                    config_of(1, m, key_of(m, 1), {}), kDestination);
    std::vector<std::uint8_t> buf(100);
    co_return co_await (*stream)->read_some(buf);
  }());
}

TEST(Ss2022Stream, EndOfStreamBeforeAndInsideTheHeader) {
  // An end before the first byte is an ordinary end of stream, reported as 0 bytes read and not as
  // an error.
  auto clean = read_from_closing_server(shadowsocks::SsMethod::Blake3Aes128Gcm, {});
  ASSERT_TRUE(clean) << clean.error().text();
  EXPECT_EQ(*clean, 0u);

  // The 59 bytes are a 16-byte salt, then type (1), timestamp (8), request salt (16) and length
  // (2), then a 16-byte tag. An end after 20 bytes is therefore an error.
  auto cut = read_from_closing_server(shadowsocks::SsMethod::Blake3Aes128Gcm, std::vector<std::uint8_t>(20, 1));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().text(), "header too short, expecting 59 bytes, but found 20 bytes");

  // With 32-byte salts the same sum is 32 + 43 + 16 = 91, so this reply is long enough and fails
  // at decryption instead.
  auto garbage = read_from_closing_server(shadowsocks::SsMethod::Blake3Aes256Gcm, std::vector<std::uint8_t>(91, 1));
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().text(), "decrypt header chunk failed");
}

TEST(Ss2022Stream, KeysOfTheWrongLengthAreRefused) {
  const auto m = shadowsocks::SsMethod::Blake3Aes128Gcm;
  const Keys short_identity = {std::vector<std::uint8_t>(15, 1)};
  auto result = test::run_sync([&]() -> awaitable<Result<StreamPtr>> {
    const auto this_executor = co_await asio::this_coro::executor;
    tcp::socket socket(this_executor);
    // The socket is never connected: the key length is checked when the stream is built, before
    // any traffic.
    co_return shadowsocks::new_ss_client_stream(std::make_unique<net::TcpStream>(std::move(socket)),
                                                config_of(1, m, key_of(m, 1), short_identity), kDestination);
  }());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "identity key of 2022-blake3-aes-128-gcm must be 16 bytes, not 15");
}

TEST(Ss2022RequestHeader, PaddingOnlyBeforeAnEmptyPayload) {
  const Address dest = SocketAddress{asio::ip::make_address("1.2.3.4"), 80};  // 7 bytes
  std::size_t longest = 0;
  // The padding length is random, so one header proves little. Each of the 200 must keep the
  // bounds, and `longest` shows that some padding was really added.
  for (int i = 0; i < 200; ++i) {
    auto header = shadowsocks::build_ss2022_request_header(dest, {});
    ASSERT_TRUE(header);
    // The padding length follows the 7 address bytes, high byte first: 0x01 0x2c would mean 300.
    // The padding itself then starts at offset 9.
    const std::size_t padding = std::size_t((*header)[7]) << 8 | (*header)[8];
    ASSERT_LE(padding, 900u);
    ASSERT_EQ(header->size(), 9 + padding);
    EXPECT_TRUE(std::all_of(header->begin() + 9, header->end(), [](auto b) { return b == 0; }));
    longest = std::max(longest, padding);
  }
  EXPECT_GT(longest, 0u);
  const std::uint8_t payload[] = {0xAA};
  auto header = shadowsocks::build_ss2022_request_header(dest, payload);
  ASSERT_TRUE(header);
  // Type 01 for IPv4, the four address bytes, port 80 as 0050, a padding length of zero, then the
  // payload.
  EXPECT_EQ(test::to_hex(*header),
            "01010203040050"
            "0000"
            "aa");
}

}  // namespace
}  // namespace kelvra
