// What one proxied datagram adds to the uploaded total: the whole encrypted datagram on a
// shadowsocks path, the payload on a SOCKS5 path, the same for a UDP association's path and
// for the DNS upstream's. The servers are plain loopback sockets that only count bytes.
#include <gtest/gtest.h>

#include <boost/asio/ip/udp.hpp>

#include "core/inbound/dns/outbound_path.hpp"
#include "core/outbound/shadowsocks/server_config.hpp"
#include "core/proxy/udp/proxied_udp.hpp"
#include "tests/support/async.hpp"
#include "tests/support/test_context.hpp"
#include "tests/udprelay/udp_peers.hpp"

namespace kelvra::test {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;

enum class Path { Association, DnsUpstream };

// Sends one datagram of `payload` bytes to 192.0.2.53:53 through `settings` on `path`.
Status send_one(Path path, const std::shared_ptr<routing::AppContext>& context,
                const outbound::OutboundSettings& settings, std::size_t payload) {
  return run_sync([&]() -> asio::awaitable<Status> {
    const std::vector<std::uint8_t> bytes(payload, 0x42);
    const Address target = SocketAddress{asio::ip::make_address("192.0.2.53"), 53};
    if (path == Path::Association) {
      auto socket = co_await proxy::open_proxied_udp(*context, settings);
      if (!socket) co_return fail(std::move(socket.error()));
      co_return co_await (*socket)->send(target, bytes);
    }
    auto opener = dns::outbound_path_opener([settings] { return std::optional(settings); }, context);
    auto opened = co_await opener();
    if (!opened) co_return fail(std::move(opened.error()));
    co_return co_await (*opened)->send_to(target, bytes);
  }());
}

TEST(UploadCounting, ShadowsocksCountsTheWholeDatagramSocks5ThePayload) {
  constexpr std::size_t kPayload = 100;
  for (Path path : {Path::Association, Path::DnsUpstream}) {
    const char* name = path == Path::Association ? "association" : "dns upstream";
    asio::io_context io;
    udp::socket server(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));

    // Shadowsocks: the server receives exactly what is counted.
    auto context = make_test_context(0);
    outbound::SsServerConfig ss;
    ss.server = SocketAddress::from(server.local_endpoint());
    ss.method = shadowsocks::SsMethod::ChaCha20IetfPoly1305;
    ss.password = "counting";
    ss.key = *shadowsocks::derive_cipher_key(ss.method, ss.password);
    ASSERT_TRUE(send_one(path, context, ss, kPayload)) << name;
    const auto datagram = receive_within(server);
    EXPECT_EQ(datagram.size(), 32u + 7u + kPayload + 16u) << name;  // salt, target, payload, tag
    EXPECT_EQ(context->flow->uploaded.load(), datagram.size()) << name;

    // SOCKS5: the relay receives header and payload; the payload is counted.
    context = make_test_context(0);
    const auto relay_port = server.local_endpoint().port();
    ScriptedSocks5Server socks(0x00, {0x05, 0x00, 0x00, 0x01, 127, 0, 0, 1, static_cast<std::uint8_t>(relay_port >> 8),
                                      static_cast<std::uint8_t>(relay_port)});
    const outbound::Socks5Config line{SocketAddress::from(socks.endpoint())};
    ASSERT_TRUE(send_one(path, context, line, kPayload)) << name;
    EXPECT_EQ(receive_within(server).size(), 10u + kPayload) << name;
    EXPECT_EQ(context->flow->uploaded.load(), kPayload) << name;
  }
}

}  // namespace
}  // namespace kelvra::test
