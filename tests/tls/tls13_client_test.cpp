#include "core/tls/tls13_client.hpp"

#include <gtest/gtest.h>

#include "core/tls/tls_error.hpp"
#include "tests/support/tls_s_server.hpp"
#include "tests/support/tls_test_io.hpp"

namespace kelvra::tls {
namespace {

namespace asio = boost::asio;
using test::TestKeyType;

// Remembers what goes out, so the sent ClientHello can be checked.
class RecordingStream final : public AsyncStream {
 public:
  explicit RecordingStream(StreamPtr inner) : inner_(std::move(inner)) {}
  asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override {
    return inner_->read_some(buf);
  }
  asio::awaitable<Result<std::size_t>> write_some(std::span<const std::uint8_t> buf) override {
    auto n = co_await inner_->write_some(buf);
    if (n) written.insert(written.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
    co_return n;
  }
  asio::awaitable<Status> flush() override { return inner_->flush(); }
  asio::awaitable<Status> shutdown() override { return inner_->shutdown(); }
  Result<asio::ip::tcp::endpoint> local_endpoint() const override { return inner_->local_endpoint(); }
  asio::any_io_executor get_executor() override { return inner_->get_executor(); }
  Bytes written;

 private:
  StreamPtr inner_;
};

struct Outcome {
  std::string alpn;
  std::uint16_t suite = 0;
  Bytes sent;
};

// Handshake with s_server, then one line through the session (s_server -rev answers
// it reversed).
Result<Outcome> exchange(const test::SServerOptions& server_options, Tls13ClientOptions options) {
  auto server = test::start_s_server(server_options);
  if (!server) return fail(io_other("s_server did not start"));
  return test::run_test_coroutine([&](asio::io_context&) -> asio::awaitable<Result<Outcome>> {
    auto tcp = co_await test::connect_loopback(server->port());
    if (!tcp) co_return fail(tcp.error());
    auto recording = std::make_unique<RecordingStream>(std::move(*tcp));
    auto* rec = recording.get();
    auto session = co_await tls13_handshake(*recording, options);
    if (!session) co_return fail(session.error());
    Outcome outcome{session->alpn, session->suite.id, rec->written};
    Tls13Stream stream(std::move(recording), std::move(*session));
    const std::string line = "olleh\n";
    if (auto s = co_await write_all(stream, std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
        !s)
      co_return fail(s.error());
    std::array<std::uint8_t, 6> echo{};
    if (auto s = co_await read_exact(stream, echo); !s) co_return fail(s.error());
    EXPECT_EQ(std::string(echo.begin(), echo.end()), "hello\n");
    if (auto s = co_await stream.shutdown(); !s) co_return fail(s.error());
    co_return outcome;
  });
}

Tls13ClientOptions options_for(const std::string& name, std::vector<std::string> alpn = {}) {
  return Tls13ClientOptions{*parse_server_name(name), std::move(alpn), {}};
}

TEST(Tls13Client, KeyTypesAndSuitesAgainstSServer) {
  auto& pki = test::shared_test_pki();
  const std::pair<const char*, TestKeyType> keys[] = {
      {"rsa", TestKeyType::Rsa}, {"ecdsa", TestKeyType::EcdsaP256}, {"ed25519", TestKeyType::Ed25519}};
  const std::pair<const char*, std::uint16_t> suites[] = {{"TLS_AES_128_GCM_SHA256", kTlsAes128GcmSha256},
                                                          {"TLS_AES_256_GCM_SHA384", kTlsAes256GcmSha384},
                                                          {"TLS_CHACHA20_POLY1305_SHA256", kTlsChacha20Poly1305Sha256}};
  for (const auto& [label, type] : keys) {
    auto cert = pki.issue(std::string("t13-") + label, type, {"camouflage.test"});
    for (const auto& [suite_name, suite_id] : suites) {
      auto r = exchange({cert, {"-tls1_3", "-ciphersuites", suite_name}}, options_for("camouflage.test"));
      ASSERT_TRUE(r) << label << " " << suite_name << ": " << r.error().text();
      EXPECT_EQ(r->suite, suite_id);
    }
  }
}

TEST(Tls13Client, HelloRetryRequestAlpnAndAddressNames) {
  auto& pki = test::shared_test_pki();
  auto cert = pki.issue("t13-hrr", TestKeyType::EcdsaP384, {"camouflage.test", "127.0.0.1"});
  for (const char* group : {"P-384", "P-256"}) {
    auto r = exchange({cert, {"-tls1_3", "-groups", group}}, options_for("camouflage.test"));
    ASSERT_TRUE(r) << group << ": " << r.error().text();
  }
  auto r = exchange({cert, {"-tls1_3", "-alpn", "http/1.1"}}, options_for("camouflage.test", {"h2", "http/1.1"}));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->alpn, "http/1.1");
  r = exchange({cert, {"-tls1_3"}}, options_for("127.0.0.1"));
  ASSERT_TRUE(r) << r.error().text();
}

TEST(Tls13Client, SessionIdComesFromTheGeneratorOverTheFinishedHello) {
  auto& pki = test::shared_test_pki();
  auto cert = pki.issue("t13-sid", TestKeyType::Rsa, {"camouflage.test"});
  Bytes seen;
  int calls = 0;
  auto options = options_for("camouflage.test");
  options.session_id_generator = [&](std::span<const std::uint8_t> hello) {
    ++calls;
    seen.assign(hello.begin(), hello.end());
    std::array<std::uint8_t, 32> id;
    for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(0xA0 + i);
    return id;
  };
  // With P-384 only the server asks again: the generator still runs once.
  auto r = exchange({cert, {"-tls1_3", "-groups", "P-384"}}, options);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(calls, 1);
  ASSERT_GT(seen.size(), 71u);
  EXPECT_EQ(seen[0], 1);
  EXPECT_EQ(seen[38], 32);
  EXPECT_TRUE(std::all_of(seen.begin() + 39, seen.begin() + 71, [](auto b) { return b == 0; }));
  // The first record carries the same hello, with the generated id in place.
  ASSERT_GT(r->sent.size(), 5 + seen.size());
  Bytes sent(r->sent.begin() + 5, r->sent.begin() + 5 + static_cast<std::ptrdiff_t>(seen.size()));
  for (std::size_t i = 0; i < 32; ++i) seen[39 + i] = static_cast<std::uint8_t>(0xA0 + i);
  EXPECT_EQ(sent, seen);
}

TEST(Tls13Client, RefusesWhatDoesNotVerify) {
  auto& pki = test::shared_test_pki();
  struct Case {
    const char* label;
    test::TestCertFiles cert;
    const char* name;
    std::vector<std::string> server_args;
    TlsErrorKind kind;
  };
  const Case cases[] = {
      {"wrong host",
       pki.issue("t13-host", TestKeyType::Rsa, {"camouflage.test"}),
       "other.test",
       {"-tls1_3"},
       TlsErrorKind::Handshake},
      {"untrusted CA",
       pki.issue("t13-stranger", TestKeyType::EcdsaP256, {"camouflage.test"}, false),
       "camouflage.test",
       {"-tls1_3"},
       TlsErrorKind::Handshake},
      {"expired",
       pki.issue("t13-old", TestKeyType::Ed25519, {"camouflage.test"}, true, std::chrono::hours(-2)),
       "camouflage.test",
       {"-tls1_3"},
       TlsErrorKind::Handshake},
      {"TLS 1.2 only",
       pki.issue("t13-v12", TestKeyType::Rsa, {"camouflage.test"}),
       "camouflage.test",
       {"-tls1_2"},
       TlsErrorKind::OldVersion},
  };
  for (const auto& c : cases) {
    auto r = exchange({c.cert, c.server_args}, options_for(c.name));
    ASSERT_FALSE(r) << c.label;
    EXPECT_TRUE(r.error().is(c.kind)) << c.label << ": " << r.error().text();
  }
}

}  // namespace
}  // namespace kelvra::tls
