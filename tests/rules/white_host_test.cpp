/*
 * Turns configured URLs into destinations and checks which connections they cover. The first test
 * takes single URLs through parse_white_host, which yields a host with a port or nothing. The
 * second builds a WhiteHosts set from several URLs and asks it about whole destinations, where
 * kind, host and port must all agree.
 */
#include "core/rules/white_host_rule.hpp"

#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>

namespace kelvra {
namespace {

using boost::asio::ip::make_address;

// The two helpers build different kinds of Address, a name and a numeric address, which do not
// compare equal even when they read the same as text.
Address domain(std::string host, std::uint16_t port) { return DomainName{std::move(host), port}; }
Address socket(const char* ip, std::uint16_t port) { return SocketAddress{make_address(ip), port}; }

TEST(WhiteHost, UrlGivesHostAndPort) {
  struct Case {
    const char* url;
    std::optional<Address> expected;
  };
  // A port in the URL wins; otherwise the scheme supplies it, as with 443 for https and wss. User
  // info, path, query and fragment are left out. 99999 is refused because a port ends at 65535.
  const std::vector<Case> cases = {
      {"https://api.one.two", domain("api.one.two", 443)},
      {"https://api.one.two/path?q#f", domain("api.one.two", 443)},
      {"http://api.one.two", domain("api.one.two", 80)},
      {"ws://api.one.two", domain("api.one.two", 80)},
      {"wss://api.one.two", domain("api.one.two", 443)},
      {"ftp://files.one.two", domain("files.one.two", 21)},
      {"HTTPS://API.One.Two:8443/", domain("api.one.two", 8443)},
      {"https://user:pw@api.one.two:444", domain("api.one.two", 444)},
      {"socks5://proxy.one.two", domain("proxy.one.two", 80)},  // any other scheme: 80
      {"http://192.0.2.7:8080", socket("192.0.2.7", 8080)},
      {"https://[2001:db8::1]/", std::nullopt},  // IPv6 hosts are skipped
      {"http://[::ffff:192.0.2.7]:8080", std::nullopt},
      {"api.one.two", std::nullopt},      // no scheme
      {"api.one.two:443", std::nullopt},  // scheme "api.one.two", no host
      {"https://", std::nullopt},
      {"https://api.one.two:99999", std::nullopt},
      {"https://api.one.two:8x", std::nullopt},
      {"https://b\xC3\xBC"
       "cher.two",
       std::nullopt},
      {"http://0x7f.1", std::nullopt},  // other IPv4 spellings unused
      {"mailto:someone@one.two", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(rules::parse_white_host(c.url), c.expected) << c.url;
}

TEST(WhiteHost, SetMatchesWholeDestinationIgnoringCase) {
  // The third entry does not parse and is dropped without spoiling the others, hence a size of
  // two.
  rules::WhiteHosts hosts({"https://api.one.two", "http://192.0.2.7:8080", "not a url"});
  EXPECT_EQ(hosts.size(), 2u);
  EXPECT_TRUE(hosts.contains(domain("api.one.two", 443)));
  EXPECT_TRUE(hosts.contains(domain("API.One.TWO", 443)));
  // The entry is an https URL without a port, so it covers 443 alone.
  EXPECT_FALSE(hosts.contains(domain("api.one.two", 80)));
  EXPECT_TRUE(hosts.contains(socket("192.0.2.7", 8080)));
  EXPECT_FALSE(hosts.contains(domain("192.0.2.7", 8080)));  // another kind of destination
  EXPECT_FALSE(rules::WhiteHosts({}).contains(domain("api.one.two", 443)));
}

}  // namespace
}  // namespace kelvra
