// Numeric host texts read as the C library's resolver reads them.
#include "core/net/ipv4_spelling.hpp"

#include <gtest/gtest.h>

#include <netdb.h>
#include <sys/socket.h>

#include <string>

namespace kelvra {
namespace {

// What getaddrinfo makes of `text` as a numeric IPv4 host, or "" when it refuses it.
std::string resolver_reading(const std::string& text) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // AI_NUMERICHOST forbids any name lookup, so "localhost" is refused instead of resolved, and
  // AF_INET rules out "::1".
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  // On failure there is no result list to free, so returning here leaks nothing.
  if (getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0) return "";
  char out[64] = {};
  getnameinfo(found->ai_addr, found->ai_addrlen, out, sizeof out, nullptr, 0, NI_NUMERICHOST);
  freeaddrinfo(found);
  return out;
}

std::string our_reading(const std::string& text) {
  // Maps a refusal to "" as resolver_reading does, so the two results compare directly.
  auto address = net::read_ipv4_spelling(text);
  return address ? address->to_string() : "";
}

TEST(Ipv4Spelling, ReadsEverySpellingAsTheResolverDoes) {
  struct Case {
    const char* text;
    const char* address;  // "" when it is no address
  };
  // The last part fills all the bytes that the parts before it leave over: in "1.2.65535" it
  // covers two bytes and gives 255.255, while 65536 no longer fits. A leading 0 means octal and 0x
  // means hex, so 0177 is 127 and a zero-padded 127 is 87.
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"127.000.000.001", "127.0.0.1"},
      {"127.1", "127.0.0.1"},
      {"127.0.1", "127.0.0.1"},
      {"2130706433", "127.0.0.1"},
      {"0x7f000001", "127.0.0.1"},
      {"0X7F.1", "127.0.0.1"},
      {"0177.0.0.01", "127.0.0.1"},
      {"017700000001", "127.0.0.1"},
      {"0x7f.0x0.0x0.0x1", "127.0.0.1"},
      {"0", "0.0.0.0"},
      {"4294967295", "255.255.255.255"},
      {"1.16777215", "1.255.255.255"},
      {"1.2.65535", "1.2.255.255"},
      {"0000000000000000127.1", "87.0.0.1"},  // octal
      // Not addresses.
      {"", ""},
      {"4294967296", ""},
      {"1.16777216", ""},
      {"1.2.65536", ""},
      {"256.0.0.1", ""},
      {"1.2.3.256", ""},
      {"1.2.3.4.5", ""},
      {"127.0.0.1.", ""},
      {".127.0.0.1", ""},
      {"127..1", ""},
      {"08", ""},
      {"0x", ""},
      {"0xg", ""},
      {"127.1 ", ""},
      {"+1", ""},
      {"-1", ""},
      {"1e3", ""},
      {"localhost", ""},
      {"::1", ""},
      {"0x100000000", ""},
  };
  // The first check holds our reader to the resolver, the second holds the resolver to the table.
  // A C library that reads a text differently therefore fails on the second check, apart from a
  // mistake in our reader.
  for (const auto& c : cases) {
    const std::string expected = resolver_reading(c.text);
    EXPECT_EQ(our_reading(c.text), expected) << '"' << c.text << '"';
    EXPECT_EQ(expected, c.address) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace kelvra
