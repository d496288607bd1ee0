#include "core/outbound/shadowtls/v3.hpp"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>
#include <openssl/hmac.h>

#include "core/common/bytes.hpp"
#include "core/common/error_kinds.hpp"
#include "core/outbound/shadowtls/session_id.hpp"
#include "core/outbound/shadowtls/v3_stream.hpp"
#include "tests/support/shadowtls_server.hpp"
#include "tests/support/tls_echo_server.hpp"
#include "tests/support/tls_s_server.hpp"
#include "tests/support/tls_test_io.hpp"

namespace kelvra::shadowtls {
namespace {

namespace asio = boost::asio;

Bytes hmac_sha1(const std::string& key, const Bytes& data) {
  unsigned char out[20];
  unsigned len = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out, &len);
  return Bytes(out, out + len);
}

TEST(ShadowTlsSessionId, TagCoversTheHelloWithTheTagBytesZeroed) {
  const std::string password = "pw";
  HmacState seed(password);
  EXPECT_EQ(generate_session_id(seed, Bytes(70, 7)), (std::array<std::uint8_t, 32>{}));
  for (std::size_t size : {71u, 200u}) {
    Bytes hello(size);
    for (std::size_t i = 0; i < size; ++i) hello[i] = static_cast<std::uint8_t>(i * 13);
    auto id = generate_session_id(seed, hello);
    // The hello with bytes 39..70 replaced: the first 28 bytes of the id, then 4 zeros.
    Bytes expected_input = hello;
    std::copy(id.begin(), id.begin() + 28, expected_input.begin() + 39);
    std::fill(expected_input.begin() + 67, expected_input.begin() + 71, std::uint8_t{0});
    auto tag = hmac_sha1(password, expected_input);
    EXPECT_TRUE(std::equal(id.begin() + 28, id.end(), tag.begin())) << size;
    EXPECT_NE(generate_session_id(seed, hello), id);  // fresh random bytes each time
  }
}

// Server records for the read-side table: tag chains computed here with one-shot HMACs.
struct ServerRecords {
  std::string password = "pw";
  Bytes server_random = Bytes(32, 0x42);
  Bytes handshake_history;  // what the handshake chain absorbed
  Bytes data_history;       // what the server chain absorbed
  Bytes wire;

  Bytes key_input(const Bytes& extra) const {
    Bytes k = server_random;
    k.insert(k.end(), extra.begin(), extra.end());
    return k;
  }
  void add(std::uint8_t type, std::uint8_t v1, const Bytes& body) {
    wire.insert(wire.end(),
                {type, 3, v1, static_cast<std::uint8_t>(body.size() >> 8), static_cast<std::uint8_t>(body.size())});
    wire.insert(wire.end(), body.begin(), body.end());
  }
  void handshake_record(const Bytes& payload) {
    handshake_history.insert(handshake_history.end(), payload.begin(), payload.end());
    auto tag = hmac_sha1(password, key_input(handshake_history));
    Bytes body(tag.begin(), tag.begin() + 4);
    body.insert(body.end(), payload.begin(), payload.end());
    add(23, 3, body);
  }
  void data_record(const Bytes& payload, std::uint8_t v1 = 3) {
    Bytes input = key_input({'S'});
    input.insert(input.end(), data_history.begin(), data_history.end());
    input.insert(input.end(), payload.begin(), payload.end());
    auto tag = hmac_sha1(password, input);
    data_history.insert(data_history.end(), payload.begin(), payload.end());
    data_history.insert(data_history.end(), tag.begin(), tag.begin() + 4);
    Bytes body(tag.begin(), tag.begin() + 4);
    body.insert(body.end(), payload.begin(), payload.end());
    add(23, v1, body);
  }
};

// Takes every write; reads end at once.
class CaptureStream final : public AsyncStream {
 public:
  explicit CaptureStream(asio::any_io_executor ex) : ex_(std::move(ex)) {}
  asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t>) override { co_return 0; }
  asio::awaitable<Result<std::size_t>> write_some(std::span<const std::uint8_t> buf) override {
    written->insert(written->end(), buf.begin(), buf.end());
    co_return buf.size();
  }
  asio::awaitable<Status> flush() override { co_return Status{}; }
  asio::awaitable<Status> shutdown() override { co_return Status{}; }
  Result<asio::ip::tcp::endpoint> local_endpoint() const override { return asio::ip::tcp::endpoint{}; }
  asio::any_io_executor get_executor() override { return ex_; }
  std::shared_ptr<Bytes> written = std::make_shared<Bytes>();

 private:
  asio::any_io_executor ex_;
};

std::unique_ptr<ShadowTlsV3Stream> make_stream(const ServerRecords& r, StreamPtr tcp) {
  const std::uint8_t c = 'C', s = 'S';
  return std::make_unique<ShadowTlsV3Stream>(std::move(tcp), HmacState(r.password, r.server_random, std::span(&c, 1)),
                                             HmacState(r.password, r.server_random, std::span(&s, 1)),
                                             HmacState(r.password, r.server_random));
}

// Everything the stream yields from `records`, and the error that ends it.
std::pair<std::string, std::string> read_all(const ServerRecords& records) {
  std::string data, error;
  test::run_test_coroutine([&](asio::io_context& io) -> asio::awaitable<Result<int>> {
    auto stream = make_stream(records, std::make_unique<MemoryStream>(io.get_executor(), records.wire));
    std::array<std::uint8_t, 64> buf;
    for (;;) {
      auto n = co_await stream->read_some(buf);
      if (!n) {
        error = n.error().text();
        co_return 0;
      }
      if (*n == 0) {
        error = "end of stream";
        co_return 0;
      }
      data.append(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
    }
  });
  return {data, error};
}

Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

TEST(ShadowTlsV3Stream, ReadSideRecords) {
  {
    SCOPED_TRACE("left-overs skipped, other types and empty records skipped, no clean end");
    ServerRecords r;
    r.handshake_record(text("ticket one"));
    r.handshake_record(text("ticket two"));
    r.data_record(text("hello"));
    r.add(21, 3, {1, 0});
    r.data_record({});
    r.data_record(text(" world"));
    auto [data, error] = read_all(r);
    EXPECT_EQ(data, "hello world");
    EXPECT_EQ(error, "unexpected eof");
  }
  {
    SCOPED_TRACE("a handshake left-over after data fails");
    ServerRecords r;
    r.data_record(text("a"));
    r.handshake_record(text("late"));
    auto [data, error] = read_all(r);
    EXPECT_EQ(data, "a");
    EXPECT_EQ(error, "appdata verify failed");
  }
  {
    SCOPED_TRACE("version bytes 03 01 fail");
    ServerRecords r;
    r.data_record(text("a"), 1);
    EXPECT_EQ(read_all(r).second, "appdata verify failed");
  }
  {
    SCOPED_TRACE("a record cut short");
    ServerRecords r;
    r.data_record(text("abc"));
    r.wire.resize(r.wire.size() - 1);
    EXPECT_EQ(read_all(r), (std::pair<std::string, std::string>{"", "unexpected eof"}));
  }
}

TEST(ShadowTlsV3Stream, WritesChainedRecordsOfAtMost16KiB) {
  ServerRecords r;
  auto written = test::run_test_coroutine([&](asio::io_context& io) -> asio::awaitable<Result<Bytes>> {
    auto capture = std::make_unique<CaptureStream>(io.get_executor());
    auto out = capture->written;
    auto stream = make_stream(r, std::move(capture));
    Bytes ten(10, 'x');
    auto n = co_await stream->write_some(ten);
    EXPECT_EQ(n.value_or(0), 10u);
    n = co_await stream->write_some(ten);
    Bytes big(20000, 'y');
    n = co_await stream->write_some(big);
    EXPECT_EQ(n.value_or(0), 16384u);
    co_return *out;
  });
  ASSERT_TRUE(written);
  ASSERT_EQ(written->size(), 19u + 19u + 16384u + 9u);
  const Bytes& w = *written;
  EXPECT_EQ(Bytes(w.begin(), w.begin() + 5), (Bytes{23, 3, 3, 0, 14}));
  Bytes input = r.key_input({'C'});
  input.insert(input.end(), 10, 'x');
  auto tag1 = hmac_sha1(r.password, input);
  EXPECT_TRUE(std::equal(w.begin() + 5, w.begin() + 9, tag1.begin()));
  input.insert(input.end(), tag1.begin(), tag1.begin() + 4);
  input.insert(input.end(), 10, 'x');
  auto tag2 = hmac_sha1(r.password, input);
  EXPECT_TRUE(std::equal(w.begin() + 19 + 5, w.begin() + 19 + 9, tag2.begin()));
  EXPECT_EQ(Bytes(w.begin() + 38, w.begin() + 43), (Bytes{23, 3, 3, 0x40, 0x04}));
}

// The camouflage server, the data peer and the shadow-tls server of one test.
struct V3Setup {
  std::unique_ptr<test::SServer> camouflage;
  test::EchoServer echo;
  std::unique_ptr<test::ShadowTlsServer> server;

  V3Setup(const char* label, std::vector<std::string> tls_args, int version = 3) {
    auto& pki = test::shared_test_pki();
    camouflage = test::start_s_server({pki.issue(label, test::TestKeyType::EcdsaP256, {"camouflage.test"}), tls_args});
    if (camouflage)
      server = std::make_unique<test::ShadowTlsServer>(
          test::ShadowTlsServerOptions{version, "secret", camouflage->port(), echo.port()});
  }
};

Result<std::size_t> connect_and_echo(const V3Setup& setup, std::string password, std::string sni, std::size_t size) {
  return test::run_test_coroutine([&](asio::io_context&) -> asio::awaitable<Result<std::size_t>> {
    auto tcp = co_await test::connect_loopback(setup.server->port());
    if (!tcp) co_return fail(tcp.error());
    auto stream = co_await connect_shadowtls_v3(std::move(*tcp), password, sni, {});
    if (!stream) co_return fail(stream.error());
    if (auto s = co_await test::echo_transfer(**stream, size); !s) co_return fail(s.error());
    co_return size;
  });
}

TEST(ShadowTlsV3, MovesDataBothWaysThroughTheFixture) {
  for (auto* args : {"-tls1_3", "-groups"}) {
    std::vector<std::string> tls_args = {"-tls1_3"};
    if (std::string(args) == "-groups") tls_args = {"-tls1_3", "-groups", "P-384"};  // with a retry
    V3Setup setup("stls3-ok", tls_args);
    ASSERT_TRUE(setup.server) << "openssl s_server did not start";
    auto r = connect_and_echo(setup, "secret", "camouflage.test", 1 << 20);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(setup.server->switched_sessions(), 1);
  }
}

TEST(ShadowTlsV3, ConnectFailures) {
  V3Setup setup("stls3-fail", {"-tls1_3"});
  ASSERT_TRUE(setup.server);
  auto r = connect_and_echo(setup, "wrong", "camouflage.test", 10);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "shadow tls  protocal innner err:V3 strict limit");
  EXPECT_EQ(setup.server->unauthenticated_sessions(), 1);

  r = connect_and_echo(setup, "secret", "other.test", 10);  // certificate not valid for the name
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "shadow tls  protocal innner err:hand shake failed");

  r = connect_and_echo(setup, "secret", "bad name!", 10);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "not support protocal:sni wrong!");
  EXPECT_TRUE(r.error().is(OutboundErrorKind::NotSupportProtocol));

  V3Setup old("stls3-v12", {"-tls1_2"});
  ASSERT_TRUE(old.server);
  r = connect_and_echo(old, "secret", "camouflage.test", 10);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "shadow tls  protocal innner err:V3 strict limit");
}

}  // namespace
}  // namespace kelvra::shadowtls
