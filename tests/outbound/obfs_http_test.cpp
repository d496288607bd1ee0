// The HTTP obfuscation layer over an in-memory inner stream (the interop test
// runs it against obfs-server).
#include <gtest/gtest.h>

#include <regex>

#include <boost/asio/io_context.hpp>

#include "core/common/bytes.hpp"
#include "core/outbound/obfs/http_stream.hpp"
#include "tests/outbound/scripted_stream.hpp"
#include "tests/support/io_test.hpp"

namespace kelvra {
namespace {

namespace asio = boost::asio;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

class ObfsHttp : public ::testing::Test {
 protected:
  std::unique_ptr<obfs::ObfsHttpStream> make(std::shared_ptr<test::ScriptedStream::Shared> shared) {
    return std::make_unique<obfs::ObfsHttpStream>(std::make_unique<test::ScriptedStream>(io.get_executor(), shared),
                                                  outbound::ObfsOptions{"/index", "cdn.example"});
  }
  asio::io_context io;
};

TEST_F(ObfsHttp, FirstWriteSendsTheRequestHeadWithThePayload) {
  std::vector<std::string> keys;
  for (int connection = 0; connection < 2; ++connection) {
    auto peer = std::make_shared<test::ScriptedStream::Shared>();
    auto stream = make(peer);
    const Bytes first(300, 'x');
    test::run_io_test(io, [&]() -> asio::awaitable<void> {
      auto n = co_await stream->write_some(first);
      CO_ASSERT_OK(n);
      EXPECT_EQ(*n, 300u);
      auto m = co_await stream->write_some(bytes_of("later"));
      CO_ASSERT_OK(m);
    }());
    const std::string sent(peer->written.begin(), peer->written.end());
    static const std::regex head(
        "GET /index HTTP/1\\.1\r\nHost: cdn\\.example\r\nUser-Agent: curl/7\\.([0-9]+)\\.([01])\r\n"
        "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-Websocket-Key: ([A-Za-z0-9_-]{22})==\r\n"
        "Content-Length: 300\r\n\r\n(x{300})later");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(sent, match, head)) << sent.substr(0, 200);
    EXPECT_LE(std::stoi(match[1]), 50);
    keys.push_back(match[3]);
    EXPECT_EQ(peer->write_sizes.back(), 5u);  // the second write passes through unchanged
  }
  EXPECT_NE(keys[0], keys[1]);
}

TEST_F(ObfsHttp, ResponseHeadHandling) {
  struct Case {
    const char* name;
    std::vector<std::string> segments;
    std::vector<std::string> reads;  // what each read returns
    std::string error;               // the failure after those reads, if any
  };
  const std::string big(1024, 'h');
  const std::vector<Case> cases = {
      {"head and data in one segment",
       {"HTTP/1.1 101 Switching\r\n\r\n" + std::string(50, 'd'), "next"},
       {std::string(50, 'd'), "next"},
       ""},
      {"marker split across segments", {"HTTP/1.1 101 OK\r", "\n\r", "\nab"}, {"ab"}, ""},
      {"head ends with the segment", {"HTTP/1.1 200 Whatever\r\n\r\n", "data"}, {"data"}, ""},
      {"over-long head", {big, "more\r\n\r\n"}, {}, "obfs response too large"},
      {"early close", {"HTTP/1.1 101"}, {}, "obfs response too short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto peer = std::make_shared<test::ScriptedStream::Shared>();
    for (const auto& s : c.segments) peer->segments.push_back(bytes_of(s));
    auto stream = make(peer);
    test::run_io_test(io, [&]() -> asio::awaitable<void> {
      for (const auto& expected : c.reads) {
        Bytes buf(4096);
        auto n = co_await stream->read_some(buf);
        CO_ASSERT_OK(n);
        EXPECT_EQ(std::string(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n)), expected);
      }
      if (!c.error.empty()) {
        Bytes buf(4096);
        auto n = co_await stream->read_some(buf);
        CO_ASSERT(!n);
        EXPECT_EQ(n.error().text(), c.error);
      }
    }());
  }
}

}  // namespace
}  // namespace kelvra
