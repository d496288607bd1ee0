// The client's packets against bytes computed by an independent program
// (tests/data/ss2022/make_kat.py), so that a mistake shared by the client and the test
// server cannot hide.
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/outbound/shadowsocks/tcprelay/ss2022_reader.hpp"
#include "core/outbound/shadowsocks/tcprelay/ss2022_writer.hpp"
#include "core/outbound/shadowsocks/udprelay/udp_packet.hpp"
#include "tests/support/bytes.hpp"

namespace kelvra {
namespace {

using test::from_hex;
using test::to_hex;

// The path is built from the source directory, so the test runs from any working directory. A
// missing or malformed file makes `parse` throw, which fails the test.
nlohmann::json load_cases() {
  std::ifstream in(std::string(KELVRA_SOURCE_DIR) + "/tests/data/ss2022/kat.json");
  return nlohmann::json::parse(in);
}

// A host that parses as an IP literal becomes a `SocketAddress`; any other text makes
// `make_address` set `ec` and is kept as a `DomainName`, so nothing is resolved here.
Address address_of(const nlohmann::json& c) {
  const std::string host = c["host"];
  const auto port = std::uint16_t(c["port"].get<int>());
  boost::system::error_code ec;
  const auto ip = boost::asio::ip::make_address(host, ec);
  if (!ec) return SocketAddress{ip, port};
  return DomainName{host, port};
}

// A case without `identity_keys` gives an empty list, meaning that no identity headers are
// expected.
std::vector<std::vector<std::uint8_t>> identity_keys_of(const nlohmann::json& c) {
  std::vector<std::vector<std::uint8_t>> keys;
  if (c.contains("identity_keys"))
    for (const auto& k : c["identity_keys"]) keys.push_back(from_hex(k.get<std::string>()));
  return keys;
}

// The data file stores the method as a number that is cast unchecked, so renumbering `SsMethod`
// would silently break the match with the data.
shadowsocks::SsMethod method_of(const nlohmann::json& c) { return shadowsocks::SsMethod(c["method"].get<int>()); }
// The time is copied into the closure, so the clock does not depend on `c` living on.
shadowsocks::UnixClock fixed_clock(const nlohmann::json& c) {
  return [t = c["time"].get<std::uint64_t>()] { return t; };
}

TEST(Ss2022KnownAnswer, TcpFirstWrite) {
  const auto cases = load_cases()["tcp_request"];
  // Without this check an empty list would skip the loop and the test would pass having compared
  // nothing.
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    const auto key = from_hex(c["key"].get<std::string>());
    const auto iks = identity_keys_of(c);
    const auto salt = from_hex(c["salt"].get<std::string>());
    // Salt and clock both come from the case. With a random salt or the system time the output
    // would differ on each run and could not be compared with stored bytes.
    auto writer = shadowsocks::Ss2022TcpWriter::create(method_of(c), key, iks, salt, fixed_clock(c));
    ASSERT_TRUE(writer) << writer.error().text();
    const auto payload = from_hex(c["payload"].get<std::string>());
    // Random padding is added only before an empty payload, so a case here needs a payload for its
    // bytes to be reproducible.
    auto header = shadowsocks::build_ss2022_request_header(address_of(c), payload);
    ASSERT_TRUE(header);
    std::vector<std::uint8_t> out;
    // The return value is the plaintext consumed: the whole header must go out in one call.
    EXPECT_EQ(writer->seal_chunk(*header, out), header->size());
    EXPECT_EQ(to_hex(out), c["expected"].get<std::string>()) << "method " << c["method"];
  }
}

TEST(Ss2022KnownAnswer, TcpResponse) {
  const auto cases = load_cases()["tcp_response"];
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    const auto key = from_hex(c["key"].get<std::string>());
    auto reader = shadowsocks::Ss2022TcpReader::create(method_of(c), key, fixed_clock(c));
    ASSERT_TRUE(reader);
    auto wire = from_hex(c["expected"].get<std::string>());
    std::span<std::uint8_t> rest(wire);
    std::vector<std::string> chunks;
    while (!rest.empty()) {
      // The reader says how many bytes its next step needs, and the test feeds it exactly that
      // many. The check below keeps `first(n)` within the remaining bytes when the reader asks for
      // too much.
      const std::size_t n = reader->wanted();
      ASSERT_LE(n, rest.size());
      auto plain = reader->process(rest.first(n));
      ASSERT_TRUE(plain) << plain.error().text();
      // Header and length steps yield no plaintext and are not recorded. A step of 16 bytes is a
      // bare authentication tag, that is an empty chunk, and is kept as an empty string.
      if (!plain->empty() || n == 16) chunks.push_back(to_hex({plain->begin(), plain->end()}));
      rest = rest.subspan(n);
    }
    // The reader learns this salt from the response header, so it is compared only after the wire
    // bytes have been processed.
    EXPECT_EQ(to_hex({reader->request_salt().begin(), reader->request_salt().end()}),
              c["request_salt"].get<std::string>());
    EXPECT_EQ(chunks, c["chunks"].get<std::vector<std::string>>());
  }
}

TEST(Ss2022KnownAnswer, UdpRequest) {
  const auto cases = load_cases()["udp_request"];
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    const auto key = from_hex(c["key"].get<std::string>());
    const auto iks = identity_keys_of(c);
    // A case without a nonce passes an empty one.
    const auto nonce = c.contains("nonce") ? from_hex(c["nonce"].get<std::string>()) : std::vector<std::uint8_t>{};
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(shadowsocks::encrypt_udp_packet_with_prefix(
        method_of(c), key, iks, address_of(c), c["session_id"].get<std::uint64_t>(),
        c["packet_id"].get<std::uint64_t>(), from_hex(c["payload"].get<std::string>()), out,
        c["time"].get<std::uint64_t>(), nonce));
    EXPECT_EQ(to_hex(out), c["expected"].get<std::string>()) << "method " << c["method"];
  }
}

TEST(Ss2022KnownAnswer, UdpResponse) {
  const auto cases = load_cases()["udp_response"];
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    const auto key = from_hex(c["key"].get<std::string>());
    // Not const, because decryption works in place: the payload is read below from the front of
    // this same buffer.
    auto packet = from_hex(c["expected"].get<std::string>());
    // Passing the case's own time keeps the timestamp check from rejecting stored packets as old.
    auto decoded = shadowsocks::decrypt_udp_packet(method_of(c), key, packet, c["time"].get<std::uint64_t>());
    ASSERT_TRUE(decoded) << decoded.error().text();
    EXPECT_EQ(decoded->source, address_of(c));
    EXPECT_EQ(to_hex({packet.data(), packet.data() + decoded->payload_length}), c["payload"].get<std::string>());
    // `ids` is optional, so it is asserted before the dereferences below.
    ASSERT_TRUE(decoded->ids);
    EXPECT_EQ(decoded->ids->server_session_id, c["session_id"].get<std::uint64_t>());
    EXPECT_EQ(decoded->ids->packet_id, c["packet_id"].get<std::uint64_t>());
    EXPECT_EQ(decoded->ids->client_session_id, c["client_session_id"].get<std::uint64_t>());
  }
}

}  // namespace
}  // namespace kelvra
