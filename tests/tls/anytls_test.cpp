/*
 * Tests the AnyTLS client at three levels: scheme parsing and packet building on plain bytes,
 * AnyTlsStream over a scripted in-memory stream, and whole sessions through a fixture server to an
 * echo server. The padding scheme is shared by the whole process and a server can replace it, so
 * tests that push one hold a RestoreDefaultScheme. Sizes are checked packet by packet: packet 0 is
 * the authentication, packet 1 the opening frames, and data writes start at packet 2.
 */
#include "core/outbound/anytls/stream.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "core/common/bytes.hpp"
#include "core/outbound/anytls/frame.hpp"
#include "core/outbound/anytls/handshake.hpp"
#include "core/outbound/anytls/padding.hpp"
#include "tests/support/anytls_server.hpp"
#include "tests/support/tls_echo_server.hpp"
#include "tests/support/tls_test_io.hpp"

namespace kelvra::anytls {
namespace {

namespace asio = boost::asio;

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A text that does not parse marks the test as failed but still yields an empty scheme, so callers
// can go on without a check.
PaddingScheme scheme_of(std::string_view text) {
  auto s = parse_padding_scheme(bytes(text));
  EXPECT_TRUE(s) << text;
  return s.value_or(PaddingScheme{});
}

// Restores the built-in process-wide scheme when a test pushed another.
struct RestoreDefaultScheme {
  // As a destructor this also runs when an ASSERT leaves the test early, so the next test starts
  // from the built-in scheme.
  ~RestoreDefaultScheme() { replace_padding_factor(bytes(default_padding_scheme().text)); }
};

TEST(AnyTlsPadding, SchemeText) {
  const auto& builtin = default_padding_scheme();
  EXPECT_EQ(builtin.text.size(), 184u);
  EXPECT_EQ(builtin.stop, 10u);
  unsigned char digest[16];
  // The digest is recomputed here with OpenSSL, so the stored md5 must be the lowercase hex form
  // of exactly this text.
  EVP_Digest(builtin.text.data(), builtin.text.size(), digest, nullptr, EVP_md5(), nullptr);
  char hex[33];
  // Each snprintf writes two digits and a terminator that the next round overwrites; the last
  // terminator takes the 33rd byte.
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  EXPECT_EQ(builtin.md5, hex);

  // The first text has no stop line at all, while the others have one whose value is not an
  // unsigned 32-bit number; 4294967296 is one above the largest. The two cases give different
  // errors.
  for (const char* refused : {"0=1-2", "stop=-1", "stop=abc", "stop=", "stop=4294967296"}) {
    auto s = parse_padding_scheme(bytes(refused));
    ASSERT_FALSE(s) << refused;
    EXPECT_EQ(s.error().text(),
              std::string(refused) == "0=1-2" ? "missing 'stop' in padding scheme" : "invalid 'stop' value");
  }
  // The parser is lenient elsewhere: it takes a plus sign and CRLF line ends, skips a line without
  // '=', and trims spaces around key and value.
  EXPECT_EQ(scheme_of("stop=+5\r\nignored line\n x = y ").stop, 5u);
  EXPECT_EQ(scheme_of("stop=+5\r\nignored line\n x = y ").entries.at("x"), "y");
}

TEST(AnyTlsPadding, SizeParts) {
  // Eight parts give four results. "5", "0-10", "x-10" and "10-x" are dropped; "c" becomes the
  // check mark -1, 7-7 can only be 7, 10-5 is read as 5 to 10, and the last range is capped. The
  // sizes are drawn at random, hence the repeated rounds.
  auto scheme = scheme_of("stop=3\n0=5,0-10,x-10,10-x, c ,7-7,10-5,1-70000");
  for (int round = 0; round < 20; ++round) {
    auto sizes = padding_sizes(scheme, 0);
    ASSERT_EQ(sizes.size(), 4u);
    EXPECT_EQ(sizes[0], -1);
    EXPECT_EQ(sizes[1], 7);
    EXPECT_GE(sizes[2], 5);
    EXPECT_LE(sizes[2], 10);
    EXPECT_LE(sizes[3], kMaxPaddingSize);  // clamped to what one frame carries
  }
  // The scheme has no line for packet 1, which means no sizes rather than an error.
  EXPECT_TRUE(padding_sizes(scheme, 1).empty());
}

TEST(AnyTlsPadding, AuthAndOpeningPackets) {
  const auto& builtin = default_padding_scheme();
  for (int round = 0; round < 10; ++round) {
    auto auth = build_auth("pw", builtin);
    // 34 bytes are fixed: 32 bytes, then the padding length as a big-endian 16-bit number at
    // offsets 32 and 33. The built-in scheme draws 22 to 58 bytes of padding, so the whole is 56
    // to 92 bytes.
    ASSERT_GE(auth.size(), 34u + 22u);
    ASSERT_LE(auth.size(), 34u + 58u);
    EXPECT_EQ(auth.size() - 34, static_cast<std::size_t>((auth[32] << 8) | auth[33]));
  }
  EXPECT_EQ(build_auth("pw", scheme_of("stop=1\n0=c")).size(), 34u);  // a check mark gives no padding

  auto open = build_open("client-1.0", builtin, SocketAddress{asio::ip::make_address("127.0.0.1"), 80});
  ASSERT_TRUE(open);
  // settings frame, open frame, address frame, padding frame
  const Bytes& o = *open;
  // A frame starts with a 7-byte header: the command, a four-byte stream number and a big-endian
  // 16-bit data length. The length therefore sits at offsets 5 and 6, and the data starts at 7.
  ASSERT_EQ(o[0], 4);
  std::size_t settings_len = std::size_t{o[5]} << 8 | o[6];
  std::string settings(o.begin() + 7, o.begin() + 7 + static_cast<std::ptrdiff_t>(settings_len));
  for (auto line : {"v=2", "client=client-1.0", "padding-md5="}) EXPECT_NE(settings.find(line), std::string::npos);
  // Three lines with two line breaks: the last line has none after it.
  EXPECT_EQ(std::count(settings.begin(), settings.end(), '\n'), 2);
  std::size_t at = 7 + settings_len;
  EXPECT_EQ(Bytes(o.begin() + static_cast<std::ptrdiff_t>(at), o.begin() + static_cast<std::ptrdiff_t>(at) + 7),
            (Bytes{1, 0, 0, 0, 1, 0, 0}));
  at += 7;
  EXPECT_EQ(Bytes(o.begin() + static_cast<std::ptrdiff_t>(at), o.begin() + static_cast<std::ptrdiff_t>(at) + 14),
            (Bytes{2, 0, 0, 0, 1, 0, 7, 1, 127, 0, 0, 1, 0, 80}));
  at += 14;
  ASSERT_EQ(o[at], 0);
  std::size_t pad = std::size_t{o[at + 5]} << 8 | o[at + 6];
  EXPECT_GE(pad, 180u);
  EXPECT_LE(pad, 460u);
  // Nothing may follow the padding frame, so its header and data must reach exactly to the end of
  // the packet.
  EXPECT_EQ(o.size(), at + 7 + pad);

  // 256 characters is one more than a single length byte can count.
  EXPECT_FALSE(build_open("c", builtin, DomainName{std::string(256, 'a'), 80}));
}

// Reads come from a script of bytes; each write call is kept as one packet.
class ScriptedStream final : public AsyncStream {
 public:
  ScriptedStream(asio::any_io_executor ex, Bytes script) : ex_(std::move(ex)), script_(std::move(script)) {}
  asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override {
    // Once the script is used up n is 0, which the reader sees as the end of the stream.
    std::size_t n = std::min(buf.size(), script_.size() - pos_);
    std::copy_n(script_.begin() + static_cast<std::ptrdiff_t>(pos_), n, buf.begin());
    pos_ += n;
    co_return n;
  }
  asio::awaitable<Result<std::size_t>> write_some(std::span<const std::uint8_t> buf) override {
    // The whole buffer is accepted at once, so one write_some call of the stream under test is one
    // entry here.
    packets->emplace_back(buf.begin(), buf.end());
    co_return buf.size();
  }
  asio::awaitable<Status> flush() override { co_return Status{}; }
  asio::awaitable<Status> shutdown() override { co_return Status{}; }
  Result<asio::ip::tcp::endpoint> local_endpoint() const override { return asio::ip::tcp::endpoint{}; }
  asio::any_io_executor get_executor() override { return ex_; }
  // Shared so that a test can still read the packets after the stream itself has been moved into
  // an AnyTlsStream.
  std::shared_ptr<std::vector<Bytes>> packets = std::make_shared<std::vector<Bytes>>();

 private:
  asio::any_io_executor ex_;
  Bytes script_;
  std::size_t pos_ = 0;
};

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Stream number 1 is the one build_open uses for its frames.
Bytes frame(Command c, Bytes data) {
  Bytes out;
  encode_frame(c, 1, data, out);
  return out;
}

TEST(AnyTlsStream, WritesArePaddedByTheScheme) {
  auto scheme = std::make_shared<const PaddingScheme>(
      scheme_of("stop=6\n2=600-600\n3=600-600\n4=110-110\n5=c,900-900\n6=900-900"));
  struct Step {
    std::size_t write;
    std::size_t packet;
  };
  const Step steps[] = {
      {100, 600},          // padded to the drawn size
      {1000, 1007},        // already longer: no padding frame
      {100, 114},          // 7 bytes or less short: an empty padding frame
      {100, 107},          // a check mark first: no padding
      {100, 107 + 7},      // from stop on unpadded, with the heartbeat reply that became due
      {100, 107},          // the reply goes once
      {70000, 65535 + 7},  // at most one frame per write
  };
  auto packets = test::run_test_coroutine([&](asio::io_context& io) -> asio::awaitable<Result<std::vector<Bytes>>> {
    auto tls = std::make_unique<ScriptedStream>(io.get_executor(), frame(Command::HeartRequest, {}));
    // The pointer is copied before tls is moved from on the next line.
    auto out = tls->packets;
    AnyTlsStream stream(std::move(tls), scheme);
    Bytes payload(70000, 'p');
    for (std::size_t i = 0; i < std::size(steps); ++i) {
      if (i == 4) {  // the server asked for a heartbeat; the script then ends
        std::array<std::uint8_t, 8> buf;
        // This read takes in the heartbeat request and then fails at the end of the script. The
        // request leaves a reply pending, which the next write carries.
        auto r = co_await stream.read_some(buf);
        EXPECT_FALSE(r);
      }
      auto n = co_await stream.write_some(std::span(payload).first(steps[i].write));
      if (!n) co_return fail(n.error());
      // The 16-bit length field limits a frame to 65535 bytes, so the 70000-byte write reports a
      // partial count.
      EXPECT_EQ(*n, std::min<std::size_t>(steps[i].write, 65535));
    }
    co_return *out;
  });
  ASSERT_TRUE(packets) << packets.error().text();
  ASSERT_EQ(packets->size(), std::size(steps));
  for (std::size_t i = 0; i < std::size(steps); ++i) EXPECT_EQ((*packets)[i].size(), steps[i].packet) << "write " << i;
  // The data frame fills bytes 0 to 106, so byte 107 is the command of the frame behind it.
  EXPECT_EQ((*packets)[4][107], static_cast<std::uint8_t>(Command::HeartResponse));
}

// Everything the stream reads from `script`, and the error that ends it.
std::pair<std::string, std::string> read_script(Bytes script) {
  std::string data, error;
  test::run_test_coroutine([&](asio::io_context& io) -> asio::awaitable<Result<int>> {
    AnyTlsStream stream(std::make_unique<ScriptedStream>(io.get_executor(), script), padding_factor());
    // Smaller than the four-byte frame of the tests, so the rest of a frame has to survive until
    // the next read.
    std::array<std::uint8_t, 3> buf;
    for (;;) {
      auto n = co_await stream.read_some(buf);
      if (!n) {
        error = n.error().text();
        EXPECT_TRUE(n.error().is(IoErrorKind::Interrupted));
        co_return 0;
      }
      data.append(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
    }
  });
  return {data, error};
}

TEST(AnyTlsStream, ReadSideFrames) {
  RestoreDefaultScheme restore;
  const std::string failure = "failed to read data from inner stream";
  const std::string pushed = "stop=2\n0=10-10";
  // An empty data frame, padding and a SynAck with text must pass unseen between the data. Of the
  // two pushed schemes the one without stop is refused and the other takes effect. Fin ends the
  // stream, so the data behind it is never delivered.
  auto [data, error] =
      read_script(frame(Command::Push, bytes("abcd")) + frame(Command::Push, {}) + frame(Command::Padding, Bytes(9)) +
                  frame(Command::UpdatePadding, bytes("no stop")) + frame(Command::UpdatePadding, bytes(pushed)) +
                  frame(Command::SynAck, bytes("x")) + frame(Command::Push, bytes("ef")) + frame(Command::Fin, {}) +
                  frame(Command::Push, bytes("never")));
  EXPECT_EQ(data, "abcdef");
  EXPECT_EQ(error, failure);
  EXPECT_EQ(padding_factor()->text, pushed);
  // Data received before an alert is still handed out; the alert's own text is not part of the
  // error.
  EXPECT_EQ(read_script(frame(Command::Push, bytes("a")) + frame(Command::Alert, bytes("bad"))),
            (std::pair<std::string, std::string>{"a", failure}));
  // The TLS stream ending mid-frame is a failure, not an end of stream.
  auto cut = frame(Command::Push, bytes("abc"));
  // The header still promises three bytes but two follow, and those two are not delivered.
  cut.pop_back();
  EXPECT_EQ(read_script(cut), (std::pair<std::string, std::string>{"", failure}));
  // An over-long pushed scheme is ignored.
  std::string big = "stop=1\n" + std::string(kMaxPushedSchemeText, '#');
  read_script(frame(Command::UpdatePadding, bytes(big)));
  EXPECT_EQ(padding_factor()->text, pushed);
}

// Members are destroyed in reverse order, so the AnyTLS server goes before the echo server its
// sessions lead to.
struct Fixture {
  test::EchoServer echo;
  test::AnyTlsServer server;
  explicit Fixture(test::AnyTlsServerOptions options) : server(std::move(options)) {}
};

test::AnyTlsServerOptions server_options(std::optional<std::string> push = std::nullopt, int heartbeat_after = -1) {
  // The first use of the shared PKI also sets KELVRA_EXTRA_CA_FILE. The tests build their Fixture
  // from these options before they connect, so the client finds the trusted root.
  auto& pki = test::shared_test_pki();
  return {"secret", pki.issue("anytls", test::TestKeyType::EcdsaP256, {"anytls.test"}), std::move(push),
          heartbeat_after};
}

// The defaults match server_options; a test changes one of them to make the session fail at a
// chosen step.
outbound::AnyTlsConfig client_config(std::string password = "secret", std::string sni = "anytls.test") {
  return outbound::AnyTlsConfig{"kelvra-test/1", std::move(password), DomainName{"anytls.test", 0}, std::move(sni),
                                std::nullopt};
}

// Connects through the fixture to its echo server and runs `body` on the stream; the
// stream is then shut down.
template <class Body>
Result<int> through(Fixture& f, const outbound::AnyTlsConfig& config, Body body) {
  return test::run_test_coroutine([&](asio::io_context&) -> asio::awaitable<Result<int>> {
    auto tcp = co_await test::connect_loopback(f.server.port());
    if (!tcp) co_return fail(tcp.error());
    auto stream = co_await open_anytls_session(std::move(*tcp), config,
                                               SocketAddress{asio::ip::address_v4::loopback(), f.echo.port()});
    if (!stream) co_return fail(stream.error());
    // An error from the body is returned at once, without the shutdown below.
    if (auto s = co_await body(**stream); !s) co_return fail(s.error());
    if (auto s = co_await (*stream)->shutdown(); !s) co_return fail(s.error());
    co_return 0;
  });
}

// `count` writes of `size` bytes, each read back before the next.
auto ping_pong(int count, std::size_t size) {
  // count and size live in the lambda object, which must outlast the awaitable it returns. In
  // `co_await ping_pong(12, 100)(stream)` the temporary lasts until the full expression ends, so
  // this holds.
  return [=](AsyncStream& stream) -> asio::awaitable<Status> {
    Bytes out(size, 'q'), back(size);
    for (int i = 0; i < count; ++i) {
      if (auto s = co_await write_all(stream, out); !s) co_return s;
      if (auto s = co_await read_exact(stream, back); !s) co_return s;
      if (back != out) co_return fail(io_other("echo differs"));
    }
    co_return Status{};
  };
}

// The packet sizes a write of `write` bytes may give when packet `n` is padded by
// the built-in scheme's first range for n.
bool padded_size_allowed(std::size_t packet, std::size_t write, std::pair<int, int> range) {
  // l is the data frame with its header. For a write of 100 and the range 42 to 130, l is 107:
  // draws up to 107 leave 107, draws of 108 to 114 add an empty padding frame and give 114, and
  // larger draws give their own size.
  std::size_t l = write + 7;
  for (int s = range.first; s <= range.second; ++s) {
    std::size_t expected = static_cast<std::size_t>(s) > l + 7 ? static_cast<std::size_t>(s)
                           : static_cast<std::size_t>(s) > l   ? l + 7
                                                               : l;
    if (packet == expected) return true;
  }
  return false;
}

TEST(AnyTls, TransfersAndPadsThroughTheFixture) {
  RestoreDefaultScheme restore;
  Fixture f(server_options(std::nullopt, 5));
  auto r = through(f, client_config(), [](AsyncStream& stream) -> asio::awaitable<Status> {
    // Twelve round trips make packets 2 to 13, enough to pass the built-in stop of 10 and see
    // unpadded writes too.
    if (auto s = co_await ping_pong(12, 100)(stream); !s) co_return s;
    co_return co_await test::echo_transfer(stream, 1 << 20, 4096);
  });
  ASSERT_TRUE(r) << r.error().text();
  auto log = f.server.wait_for_end(0);
  ASSERT_TRUE(log);
  EXPECT_TRUE(log->authenticated);
  EXPECT_GE(log->auth_padding, 22u);
  EXPECT_LE(log->auth_padding, 58u);
  EXPECT_EQ(log->records[0], 34 + log->auth_padding);
  EXPECT_GE(log->open_padding, 180u);
  EXPECT_LE(log->open_padding, 460u);
  EXPECT_NE(log->settings.find("padding-md5=" + default_padding_scheme().md5), std::string::npos);
  EXPECT_NE(log->settings.find("client=kelvra-test/1"), std::string::npos);
  EXPECT_EQ(log->alpn, "h2");
  // Entry 0 belongs to packet 2, hence the index packet - 2 below.
  const std::pair<int, int> first_range[] = {{480, 1050}, {42, 130}, {320, 1100}, {78, 240},
                                             {400, 960},  {60, 180}, {380, 1080}, {70, 220}};
  // The checks below index up to record 11, so a shorter log must end the test here.
  ASSERT_GT(log->records.size(), 12u);
  for (std::size_t packet = 2; packet <= 9; ++packet)
    EXPECT_TRUE(padded_size_allowed(log->records[packet], 100, first_range[packet - 2]))
        << "packet " << packet << " size " << log->records[packet];
  // From packet 10 on nothing is padded; the heartbeat asked after the fifth data
  // frame is answered by the first unpadded write.
  EXPECT_EQ(log->records[10], 107u + 7u);
  EXPECT_EQ(log->records[11], 107u);
  EXPECT_EQ(log->heartbeat_replies, 1);
  EXPECT_TRUE(log->close_notify);
}

TEST(AnyTls, PushedSchemeReachesTheNextConnection) {
  RestoreDefaultScheme restore;
  const std::string pushed = "stop=3\n0=10-10\n1=20-20\n2=300-300";
  Fixture f(server_options(pushed));
  // The first session announces the built-in scheme and learns the pushed one while reading its
  // echo, so it needs at least one read. The second then starts with the new scheme.
  ASSERT_TRUE(through(f, client_config(), ping_pong(1, 10)));
  ASSERT_TRUE(through(f, client_config(), ping_pong(2, 10)));
  auto first = f.server.wait_for_end(0);
  auto second = f.server.wait_for_end(1);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->settings.find("padding-md5=" + default_padding_scheme().md5), std::string::npos);
  auto scheme = scheme_of(pushed);
  EXPECT_NE(second->settings.find("padding-md5=" + scheme.md5), std::string::npos);
  EXPECT_EQ(second->auth_padding, 10u);
  EXPECT_EQ(second->open_padding, 20u);
  EXPECT_EQ(second->records[2], 300u);
  EXPECT_EQ(second->records[3], 17u);
}

TEST(AnyTls, Failures) {
  Fixture f(server_options());
  const std::string inner = "failed to read data from inner stream";
  // A stranger is hung up on: the next read fails, with the end of the stream or, when the
  // server's close found bytes it had not read, the reset as it is (or, when the hang-up
  // comes first, the write of the opening frames fails).
  auto r = through(f, client_config("wrong"), [](AsyncStream& stream) -> asio::awaitable<Status> {
    std::array<std::uint8_t, 8> buf;
    auto n = co_await stream.read_some(buf);
    if (!n) co_return fail(n.error());
    co_return Status{};
  });
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text() == inner || r.error().is(IoErrorKind::ConnectionReset) ||
              r.error().text() ==
                  "anytls connect atls stream failed:anytls  protocal innner err:send setting failed,err:")
      << r.error().text();
  // The certificate names only anytls.test, so checking it against another name fails the
  // handshake.
  r = through(f, client_config("secret", "other.test"), ping_pong(1, 10));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "anytls connect tls stream failed:anytls  protocal innner err:hand shake failed");
  // A space and '!' cannot be part of a host name, and this gives an error of its own instead of a
  // failed handshake.
  r = through(f, client_config("secret", "bad name!"), ping_pong(1, 10));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "anytls connect tls stream failed:not support protocal:sni wrong!");

  auto options = server_options();
  options.alert_first = true;
  Fixture refusing(options);
  r = through(refusing, client_config(), ping_pong(1, 10));
  ASSERT_FALSE(r);
  // The caller sees the same text as for a stream that simply ended.
  EXPECT_EQ(r.error().text(), inner);
}

}  // namespace
}  // namespace kelvra::anytls
