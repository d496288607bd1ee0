#include "core/outbound/shadowtls/v2.hpp"

#include <gtest/gtest.h>

#include "core/tls/tls_error.hpp"
#include "tests/support/shadowtls_server.hpp"
#include "tests/support/tls_echo_server.hpp"
#include "tests/support/tls_s_server.hpp"
#include "tests/support/tls_test_io.hpp"

namespace kelvra::shadowtls {
namespace {

namespace asio = boost::asio;

// Takes every write into a shared buffer; reads end at once.
class CaptureStream final : public AsyncStream {
 public:
  explicit CaptureStream(StreamPtr inner) : inner_(std::move(inner)) {}
  asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override {
    return inner_->read_some(buf);
  }
  asio::awaitable<Result<std::size_t>> write_some(std::span<const std::uint8_t> buf) override {
    auto n = co_await inner_->write_some(buf);
    if (n) written->insert(written->end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
    co_return n;
  }
  asio::awaitable<Status> flush() override { return inner_->flush(); }
  asio::awaitable<Status> shutdown() override { return inner_->shutdown(); }
  Result<asio::ip::tcp::endpoint> local_endpoint() const override { return inner_->local_endpoint(); }
  asio::any_io_executor get_executor() override { return inner_->get_executor(); }
  std::shared_ptr<std::vector<std::uint8_t>> written = std::make_shared<std::vector<std::uint8_t>>();

 private:
  StreamPtr inner_;
};

struct V2Setup {
  std::unique_ptr<test::SServer> camouflage;
  test::EchoServer echo;
  std::unique_ptr<test::ShadowTlsServer> server;

  V2Setup(const char* label, std::vector<std::string> tls_args) {
    auto& pki = test::shared_test_pki();
    camouflage = test::start_s_server({pki.issue(label, test::TestKeyType::EcdsaP256, {"camouflage.test"}), tls_args});
    if (camouflage)
      server = std::make_unique<test::ShadowTlsServer>(
          test::ShadowTlsServerOptions{2, "secret", camouflage->port(), echo.port()});
  }
};

TEST(ShadowTlsV2, MovesDataBothWaysThroughTheFixture) {
  for (const char* version : {"-tls1_3", "-tls1_2"}) {
    SCOPED_TRACE(version);
    V2Setup setup("stls2-ok", {version});
    ASSERT_TRUE(setup.server) << "openssl s_server did not start";
    std::shared_ptr<std::vector<std::uint8_t>> written;
    std::size_t handshake_bytes = 0;
    auto r = test::run_test_coroutine([&](asio::io_context&) -> asio::awaitable<Result<int>> {
      auto tcp = co_await test::connect_loopback(setup.server->port());
      if (!tcp) co_return fail(tcp.error());
      auto capture = std::make_unique<CaptureStream>(std::move(*tcp));
      written = capture->written;
      auto stream = co_await connect_shadowtls_v2(std::move(capture), "secret", "camouflage.test", {});
      if (!stream) co_return fail(stream.error());
      handshake_bytes = written->size();
      const std::uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
      for (int i = 0; i < 2; ++i)
        if (auto n = co_await (*stream)->write_some(ten); !n) co_return fail(n.error());
      std::array<std::uint8_t, 20> back{};
      if (auto s = co_await read_exact(**stream, back); !s) co_return fail(s.error());
      if (auto s = co_await test::echo_transfer(**stream, 1 << 20); !s) co_return fail(s.error());
      co_return 0;
    });
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(setup.server->switched_sessions(), 1);
    // The first record carries the 8-byte handshake tag, the second does not.
    const auto& w = *written;
    ASSERT_GE(w.size(), handshake_bytes + 18 + 5 + 15);
    EXPECT_EQ(std::vector<std::uint8_t>(w.begin() + static_cast<std::ptrdiff_t>(handshake_bytes),
                                        w.begin() + static_cast<std::ptrdiff_t>(handshake_bytes) + 5),
              (std::vector<std::uint8_t>{23, 3, 3, 0, 18}));
    auto second = w.begin() + static_cast<std::ptrdiff_t>(handshake_bytes + 23);
    EXPECT_EQ(std::vector<std::uint8_t>(second, second + 6), (std::vector<std::uint8_t>{23, 3, 3, 0, 10, 1}));
  }
}

TEST(ShadowTlsV2, HandshakeFailures) {
  V2Setup setup("stls2-fail", {"-tls1_3"});
  ASSERT_TRUE(setup.server);
  for (const char* sni : {"other.test", "bad name!"}) {
    auto r = test::run_test_coroutine([&](asio::io_context&) -> asio::awaitable<Result<int>> {
      auto tcp = co_await test::connect_loopback(setup.server->port());
      if (!tcp) co_return fail(tcp.error());
      auto stream = co_await connect_shadowtls_v2(std::move(*tcp), "secret", sni, {});
      if (!stream) co_return fail(stream.error());
      co_return 0;
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), std::string(sni) == "other.test"
                                    ? "shadow tls  protocal innner err:v2 hand shake failed"
                                    : "not support protocal:sni wrong!");
  }
}

}  // namespace
}  // namespace kelvra::shadowtls
