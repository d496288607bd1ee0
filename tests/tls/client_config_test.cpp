#include "core/tls/client_config.hpp"

#include <gtest/gtest.h>
#include <boost/asio.hpp>

#include "core/tls/asio_tls.hpp"
#include "core/tls/tls_error.hpp"
#include "tests/support/tls_s_server.hpp"

namespace kelvra::tls {
namespace {

namespace asio = boost::asio;
using test::TestKeyType;

TEST(ServerName, DnsNamesAndAddresses) {
  struct Case {
    const char* text;
    bool valid;
    bool sni;
  };
  const Case cases[] = {
      {"example.com", true, true},
      {"Example.COM.", true, true},
      {"a_b-c.example", true, true},
      {"127.0.0.1", true, false},
      {"::1", true, false},
      {"", false, false},
      {"-bad.example", false, false},
      {"bad-.example", false, false},
      {"a..b", false, false},
      {"exa mple.com", false, false},
      {"1.2.3", false, false},
      {"[::1]", false, false},
      {"\xc3\xa9t\xc3\xa9.fr", false, false},
  };
  for (const auto& c : cases) {
    auto name = parse_server_name(c.text);
    EXPECT_EQ(name.has_value(), c.valid) << c.text;
    if (name) {
      EXPECT_EQ(sends_sni(*name), c.sni) << c.text;
    }
  }
  EXPECT_EQ(to_string(*parse_server_name("Example.COM.")), "example.com");
  EXPECT_FALSE(parse_server_name(std::string(64, 'a') + ".com"));
}

TEST(ClientConfig, AlpnDefaultsByUse) {
  EXPECT_EQ(alpn_or_default(TlsClientUse::AnyTls, std::nullopt), (std::vector<std::string>{"h2", "http/1.1"}));
  EXPECT_TRUE(alpn_or_default(TlsClientUse::ShadowTls, std::nullopt).empty());
  EXPECT_EQ(alpn_or_default(TlsClientUse::AnyTls, std::vector<std::string>{"http/1.1"}),
            std::vector<std::string>{"http/1.1"});
  EXPECT_EQ(encode_alpn(std::vector<std::string>{"h2", "", "x"}), (std::vector<std::uint8_t>{2, 'h', '2', 1, 'x'}));
}

TEST(ClientConfig, OneContextPerUseWithVerificationOn) {
  test::shared_test_pki();
  auto a = shared_client_context(TlsClientUse::AnyTls);
  ASSERT_TRUE(a) << a.error().text();
  EXPECT_EQ(*a, *shared_client_context(TlsClientUse::AnyTls));
  EXPECT_NE(*a, *shared_client_context(TlsClientUse::ShadowTls));
  EXPECT_EQ(SSL_CTX_get_verify_mode(*a) & SSL_VERIFY_PEER, SSL_VERIFY_PEER);
}

// One handshake against s_server through asio::ssl; returns the selected ALPN or the error.
Result<std::string> handshake(const test::SServerOptions& server_options, const std::string& name,
                              std::vector<std::string> alpn = {}, TlsClientUse use = TlsClientUse::General) {
  auto server = test::start_s_server(server_options);
  if (!server) return fail(io_other("s_server did not start"));
  auto context = asio_client_context(use);
  if (!context) return fail(context.error());
  asio::io_context io;
  std::optional<Result<std::string>> result;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        asio::ip::tcp::socket socket(io);
        co_await socket.async_connect({asio::ip::address_v4::loopback(), server->port()}, asio::use_awaitable);
        auto stream = co_await tls_connect(std::move(socket), *context, *parse_server_name(name), alpn);
        if (!stream) {
          result = fail(stream.error());
          co_return;
        }
        const unsigned char* proto = nullptr;
        unsigned len = 0;
        SSL_get0_alpn_selected((*stream)->native_handle(), &proto, &len);
        std::string line = "olleh\n";
        co_await asio::async_write(**stream, asio::buffer(line), asio::use_awaitable);
        std::string echo;
        co_await asio::async_read_until(**stream, asio::dynamic_buffer(echo), '\n', asio::use_awaitable);
        EXPECT_EQ(echo.substr(0, 5), "hello");
        result = std::string(reinterpret_cast<const char*>(proto), len);
      },
      [](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
      });
  io.run_for(std::chrono::seconds(10));
  if (!result) return fail(io_other("no result"));
  return *result;
}

TEST(ClientConfig, HandshakesWithVerifiedPeers) {
  auto& pki = test::shared_test_pki();
  auto rsa = pki.issue("cfg-rsa", TestKeyType::Rsa, {"origin.test", "127.0.0.1"});
  auto r = handshake({rsa, {}}, "origin.test");
  ASSERT_TRUE(r) << r.error().text();
  r = handshake({rsa, {}}, "127.0.0.1");
  ASSERT_TRUE(r) << r.error().text();
  auto ec = pki.issue("cfg-ec", TestKeyType::EcdsaP256, {"origin.test"});
  r = handshake({ec, {"-tls1_2"}}, "origin.test");
  ASSERT_TRUE(r) << r.error().text();
  // AnyTLS offers h2 and http/1.1 unless told otherwise; the server picks one.
  r = handshake({rsa, {"-alpn", "http/1.1"}}, "origin.test", alpn_or_default(TlsClientUse::AnyTls, {}),
                TlsClientUse::AnyTls);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, "http/1.1");
}

TEST(ClientConfig, RefusesPeersThatFailVerification) {
  auto& pki = test::shared_test_pki();
  struct Case {
    const char* label;
    test::TestCertFiles cert;
    const char* name;
  };
  const Case cases[] = {
      {"wrong host", pki.issue("cfg-host", TestKeyType::Rsa, {"origin.test"}), "other.test"},
      {"wrong address", pki.issue("cfg-ip", TestKeyType::Rsa, {"127.0.0.2"}), "127.0.0.1"},
      {"untrusted", pki.issue("cfg-stranger", TestKeyType::Rsa, {"origin.test"}, false), "origin.test"},
      {"expired", pki.issue("cfg-old", TestKeyType::Rsa, {"origin.test"}, true, std::chrono::hours(-2)), "origin.test"},
  };
  for (const auto& c : cases) {
    auto r = handshake({c.cert, {}}, c.name);
    ASSERT_FALSE(r) << c.label;
    EXPECT_TRUE(r.error().is(TlsErrorKind::Handshake)) << c.label << ": " << r.error().text();
  }
}

}  // namespace
}  // namespace kelvra::tls
