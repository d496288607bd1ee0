#include "core/common/address.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>

#include "core/common/bytes.hpp"
#include "core/common/error_kinds.hpp"
#include "tests/support/async.hpp"

namespace kelvra {
namespace {

namespace asio = boost::asio;

SocketAddress sa(const char* ip, std::uint16_t port) { return {asio::ip::make_address(ip), port}; }

TEST(Address, TextForms) {
  EXPECT_EQ(to_string(Address{DomainName{"example.org", 443}}), "example.org:443");
  EXPECT_EQ(to_string(Address{sa("::1", 53)}), "[::1]:53");
  EXPECT_EQ(to_string(Address{sa("10.1.2.3", 80)}), "10.1.2.3:80");
}

TEST(Address, WriteAndDecodeRoundTrip) {
  const std::vector<Address> cases = {sa("127.0.0.1", 53), sa("2001:db8::1", 8443), DomainName{"", 80},
                                      DomainName{std::string(255, 'a'), 1}, DomainName{"\xe4\xbe\x8b.test", 65535}};
  for (const auto& address : cases) {
    Bytes out{0xAA};
    ASSERT_TRUE(write_address(address, out));
    EXPECT_EQ(out.size(), 1 + serialized_length(address));
    out.push_back(0x55);  // payload after the address
    ByteReader reader{out, 1};
    auto decoded = decode_address(reader);
    ASSERT_TRUE(decoded) << decoded.error().text();
    EXPECT_EQ(*decoded, address);
    EXPECT_EQ(reader.position, out.size() - 1);
  }
}

TEST(Address, WriteRefusesLongNameAndLeavesBufferAlone) {
  Bytes out{1, 2, 3};
  auto status = write_address(DomainName{std::string(256, 'a'), 1}, out);
  EXPECT_FALSE(status);
  EXPECT_EQ(out, (Bytes{1, 2, 3}));
  Bytes long_name;
  ASSERT_TRUE(write_address(DomainName{std::string(255, 'a'), 0x1234}, long_name));
  EXPECT_EQ(long_name.size(), 259u);
  EXPECT_EQ(long_name[1], 0xFF);
}

TEST(Address, DecodeErrors) {
  struct Case {
    Bytes bytes;
    AddressErrorKind kind;
    const char* text;
  };
  const std::vector<Case> cases = {
      {{0x01}, AddressErrorKind::BufferTooShort, "address parse from buffer occur error"},
      {{0x01, 1, 2, 3, 4, 5}, AddressErrorKind::BufferTooShort, "address parse from buffer occur error"},
      {{0x05, 0x00}, AddressErrorKind::UnsupportedType, "address type not support ,type:5"},
      // A name cut off by the end of the buffer is a short buffer, not a bad name.
      {{0x03, 0x0A, 'a', 'b', 'c'}, AddressErrorKind::BufferTooShort, "address parse from buffer occur error"},
      {{0x03, 0x05}, AddressErrorKind::BufferTooShort, "address parse from buffer occur error"},
      {{0x03, 0x01, 0x61, 0x00}, AddressErrorKind::BufferTooShort, "address parse from buffer occur error"},
      {{0x03, 0x02, 0xFF, 0xFE, 0x00, 0x50},
       AddressErrorKind::DomainNotUtf8,
       "address domain name must be UTF-8 encoding"},
      {{0x04, 0, 0, 0}, AddressErrorKind::BufferTooShort, "address parse from buffer occur error"},
  };
  for (const auto& c : cases) {
    ByteReader reader{c.bytes};
    auto decoded = decode_address(reader);
    ASSERT_FALSE(decoded);
    EXPECT_TRUE(decoded.error().is(c.kind)) << c.text;
    EXPECT_EQ(decoded.error().text(), c.text);
    EXPECT_EQ(reader.position, 0u);
  }
}

asio::awaitable<Result<Address>> read_from(Bytes bytes) {
  const auto this_executor = co_await asio::this_coro::executor;
  MemoryStream stream(this_executor, bytes);
  co_return co_await read_address(stream);
}

TEST(Address, ReadFromStream) {
  auto ok = test::run_sync(read_from({0x03, 0x03, 'a', 'b', 'c', 0x01, 0xBB}));
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, Address(DomainName{"abc", 443}));

  struct Case {
    Bytes bytes;
    const char* text;
  };
  const std::vector<Case> failures = {
      {{0x03, 0x02, 0xFF, 0xFE, 0x00, 0x50}, "address read error"},
      {{0x02}, "address typr not support"},
      {{0x04, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "early eof"},
      {{}, "early eof"},
  };
  for (const auto& c : failures) {
    auto result = test::run_sync(read_from(c.bytes));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), c.text);
  }
}

TEST(Address, UdpRequestHeaderLeavesPayload) {
  Bytes datagram{0x00, 0x00, 0x01, 0x01, 127, 0, 0, 1, 0x00, 0x35, 'h', 'i'};
  auto run = [&]() -> asio::awaitable<void> {
    const auto this_executor = co_await asio::this_coro::executor;
    MemoryStream stream(this_executor, datagram);
    auto header = co_await read_udp_request_header(stream);
    EXPECT_TRUE(header);
    if (!header) co_return;
    EXPECT_EQ(header->fragment, 1);
    EXPECT_EQ(header->address, Address(sa("127.0.0.1", 53)));
    EXPECT_EQ(stream.remaining().size(), 2u);

    MemoryStream short_stream(this_executor, std::span(datagram).first(2));
    auto bad = co_await read_udp_request_header(short_stream);
    EXPECT_FALSE(bad);
    if (bad) co_return;
    EXPECT_EQ(bad.error().text(), "early eof");
    EXPECT_TRUE(bad.error().is(Socks5ErrorKind::Io));
  };
  test::run_sync(run());
}

}  // namespace
}  // namespace kelvra
