/*
 * Checks how account and proxy addresses are read and when a host bypasses the proxy. The parsers
 * return either a value or an error, and the tables pin both outcomes. ProxySettings combines one
 * optional proxy with a no-proxy list and yields no proxy for a host that must be reached
 * directly.
 */
#include <gtest/gtest.h>

#include "core/account/https_url.hpp"
#include "core/account/proxy_env.hpp"

namespace kelvra::account {
namespace {

TEST(HttpsUrl, ReadsHostPortAndTarget) {
  struct Case {
    const char* url;
    const char* host;
    std::uint16_t port;
    const char* target;
    const char* authority;
  };
  // The authority omits port 443 but keeps any other port. IPv6 brackets are stripped from the
  // host and put back in the authority. A missing path becomes "/", the query stays in the target
  // and the fragment is dropped.
  const Case cases[] = {
      {"https://api.example.test/api_v2/tracing", "api.example.test", 443, "/api_v2/tracing", "api.example.test"},
      {"HTTPS://localhost:8443", "localhost", 8443, "/", "localhost:8443"},
      {"https://127.0.0.1:1/a?b=c#frag", "127.0.0.1", 1, "/a?b=c", "127.0.0.1:1"},
      {"https://[::1]:9443/x", "::1", 9443, "/x", "[::1]:9443"},
  };
  for (const auto& c : cases) {
    auto url = parse_https_url(c.url);
    ASSERT_TRUE(url) << c.url << ": " << url.error().text();
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->target, c.target);
    EXPECT_EQ(url->authority(), c.authority);
  }
}

TEST(HttpsUrl, RefusesWhatCannotBeVerifiedOrIsMalformed) {
  // Ports 0 and 65536 lie just outside the valid range 1 to 65535. A space or line break in the
  // target would break up the HTTP request line.
  for (const char* url : {"http://api.example.test/x", "ftp://h/", "api.example.test/x", "https://", "https://:443/",
                          "https://user:pw@h/", "https://h:0/", "https://h:65536/", "https://h:/", "https://h/a b",
                          "https://h/a\r\nX: y", "https://[::1/", "https://[zz]/", "https://h!/"})
    EXPECT_FALSE(parse_https_url(url)) << url;
}

TEST(ProxySettings, NoProxyMatchesNamesSuffixesAddressesAndNetworks) {
  // The list mixes spaces, a leading dot, a network and single addresses, because entries are
  // trimmed and each form has its own match rule.
  const ProxySettings settings(HttpProxy{"proxy.test", 3128, std::nullopt},
                               " example.test, .corp.test,10.0.0.0/8, ::1 ,192.168.1.7");
  struct Case {
    const char* host;
    bool direct;
  };
  const Case cases[] = {
      {"example.test", true}, {"api.EXAMPLE.test", true}, {"badexample.test", false}, {"corp.test", true},
      {"a.corp.test", true},  {"10.20.30.40", true},      {"11.0.0.1", false},        {"::1", true},
      {"::2", false},         {"192.168.1.7", true},      {"192.168.1.8", false},     {"other.test", false},
  };
  for (const auto& c : cases) EXPECT_EQ(!settings.proxy_for(c.host).has_value(), c.direct) << c.host;
  EXPECT_FALSE(ProxySettings(HttpProxy{"p", 1, std::nullopt}, "*").proxy_for("anything.test"));
  EXPECT_FALSE(ProxySettings(std::nullopt, "").proxy_for("anything.test"));
}

TEST(ProxySettings, ReadsProxyAddresses) {
  auto plain = parse_proxy_url("127.0.0.1:3128");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->host, "127.0.0.1");
  EXPECT_EQ(plain->port, 3128);
  // Escapes are decoded after the address is split: us%3Aer becomes us:er and p%40ss becomes p@ss,
  // so neither decoded character disturbs the separators.
  auto full = parse_proxy_url("http://us%3Aer:p%40ss@[::1]:8080/");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->host, "::1");
  EXPECT_EQ(full->port, 8080);
  EXPECT_EQ(full->credentials, "us:er:p@ss");
  // Without a port the proxy gets 80, the HTTP default, not the 443 used for account addresses.
  EXPECT_EQ(parse_proxy_url("http://proxy.test")->port, 80);
  for (const char* bad : {"https://p:1", "socks5://p:1", "http://:1", "http://p:", "http://p:x", "http://a%zz@p:1"})
    EXPECT_FALSE(parse_proxy_url(bad)) << bad;
}

}  // namespace
}  // namespace kelvra::account
