/*
 * Tests how decide_route picks Proxy, Direct or Reject for a destination. White hosts are checked
 * first, then the rule set, whose matches are kept in a small cache, and last the proxy mode,
 * which can override a DIRECT rule and settles destinations that match no rule. Mode 3 alone
 * resolves the name and tests the country of its addresses. Router builds these parts from rule
 * text and runs the coroutine to its end, while TableResolver stands in for DNS and counts the
 * lookups.
 */
#include "core/routing/route.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include "core/rules/rule_file.hpp"
#include "tests/support/async.hpp"

namespace kelvra {
namespace {

using boost::asio::ip::address;
using boost::asio::ip::make_address;

const std::filesystem::path kTestDb = KELVRA_SOURCE_DIR "/tests/data/rules/test-geoip.mmdb";

using kelvra::test::run_sync;

// Answers from a fixed table and counts the questions.
class TableResolver : public net::HostResolver {
 public:
  // The transparent comparator lets find take the string_view directly, without building a string
  // first.
  std::map<std::string, std::vector<address>, std::less<>> answers;
  int lookups = 0;
  boost::asio::awaitable<Result<std::vector<address>>> lookup_ip(std::string_view host) override {
    // Counted before the search, so a question that fails counts too.
    ++lookups;
    auto found = answers.find(host);
    if (found == answers.end()) co_return fail(io_other("no such name"));
    co_return found->second;
  }
};

// Holds what decide_route needs for one test. The resolver is shared with dns, so a test can fill
// in answers after construction.
struct Router {
  std::unique_ptr<rules::RuleSet> rules;
  std::shared_ptr<TableResolver> resolver = std::make_shared<TableResolver>();
  // Members are initialised in the order of declaration, so resolver must stay above dns.
  net::DnsContext dns{nullptr, resolver};
  std::atomic<std::int8_t> mode{1};

  explicit Router(const std::string& rule_lines, bool geoip = false,
                  std::optional<std::vector<std::string>> white = std::nullopt) {
    rules::RuleTables tables;
    if (geoip) {
      // Without this step the tables have no database, which is the state the mode 3 test for a
      // missing database relies on.
      tables.geoip.emplace();
      tables.geoip->set_reader(std::move(*rules::GeoIpReader::open(kTestDb)));
    }
    // Callers pass bare rule lines; the section heading that the loader expects is added here.
    std::istringstream in("[Rule]\n" + rule_lines);
    rules::load_rule_file(tables, in);
    std::optional<rules::WhiteHosts> white_hosts;
    if (white) white_hosts.emplace(*white);
    // The rule set takes over the tables, so the database and the rules must be in them before
    // this line.
    rules = std::make_unique<rules::RuleSet>(std::move(tables), std::move(white_hosts));
  }

  rules::RulePolicy decide(Address target, std::int8_t proxy_mode) {
    // decide_route is given the mode member, not the argument, so the value has to be stored
    // first. It also stays set after the call.
    mode = proxy_mode;
    return run_sync(routing::decide_route(*rules, dns, mode, std::move(target))).policy;
  }
};

Address domain(std::string host, std::uint16_t port = 443) { return DomainName{std::move(host), port}; }
Address socket(const char* ip, std::uint16_t port = 443) { return SocketAddress{make_address(ip), port}; }

constexpr auto P = rules::RulePolicy::Proxy;
constexpr auto D = rules::RulePolicy::Direct;
constexpr auto R = rules::RulePolicy::Reject;

TEST(RouteDecision, ProxyModeTable) {
  Router router("DOMAIN,direct.test,DIRECT\nDOMAIN,reject.test,REJECT\nDOMAIN,proxy.test,PROXY\n");
  // One row holds a mode and the outcome expected for a DIRECT, a REJECT and a PROXY rule and for
  // no match.
  struct Case {
    std::int8_t mode;
    rules::RulePolicy direct_rule, reject_rule, proxy_rule, no_rule;
  };
  // Mode 0 sends even a DIRECT rule to the proxy, but REJECT still stands. Modes 2 and 4 send
  // unmatched hosts direct. The other values here, -1 and 127 included, act like mode 1. Mode 3 is
  // left out because its result depends on DNS answers and has its own tests.
  const std::vector<Case> cases = {
      {0, P, R, P, P}, {1, D, R, P, P}, {2, D, R, P, D},  {4, D, R, P, D},
      {5, D, R, P, P}, {7, D, R, P, P}, {-1, D, R, P, P}, {127, D, R, P, P},
  };
  // One router serves the whole table, so from the second row on the rule results come from the
  // cache and the mode must still be applied to them.
  for (const auto& c : cases) {
    // The cast makes the trace print a number; an int8_t would be printed as a character.
    SCOPED_TRACE(static_cast<int>(c.mode));
    EXPECT_EQ(router.decide(domain("direct.test"), c.mode), c.direct_rule);
    EXPECT_EQ(router.decide(domain("reject.test"), c.mode), c.reject_rule);
    EXPECT_EQ(router.decide(domain("proxy.test"), c.mode), c.proxy_rule);
    EXPECT_EQ(router.decide(domain("other.test"), c.mode), c.no_rule);
  }
}

TEST(RouteDecision, HostLetterCaseCannotSlipPastARule) {
  Router router("DOMAIN,blocked.test,REJECT\nDOMAIN-SUFFIX,ads.test,REJECT\nDOMAIN-KEYWORD,tracker,REJECT\n");
  // The second host also ends in a dot, the fully qualified form, which must match the same rule.
  for (const char* host : {"Blocked.Test", "BLOCKED.TEST.", "X.Ads.TEST", "my-TRACKER.one"})
    EXPECT_EQ(router.decide(domain(host), 1), R) << host;
  // The name rules can also be asked directly, without decide_route, and must ignore letter case
  // there too.
  EXPECT_EQ(router.rules->match_dns_name_rules("X.ADS.test"), R);
}

TEST(RouteDecision, CacheHoldsRuleResultsNotAnswers) {
  Router router("DOMAIN,direct.test,DIRECT\n");
  auto& cache = router.rules->decision_cache();
  EXPECT_EQ(router.decide(domain("direct.test"), 1), D);
  EXPECT_TRUE(cache.contains(domain("direct.test")));
  // The cache keeps the rule's DIRECT, and mode 0 turns it into Proxy afterwards. Had the final
  // answer been cached, this would still be Direct.
  EXPECT_EQ(router.decide(domain("direct.test"), 0), P);  // cached, the new mode applies
  EXPECT_EQ(router.decide(domain("direct.test", 80), 1), D);
  EXPECT_EQ(cache.size(), 2u);                           // one entry per port
  EXPECT_EQ(router.decide(domain("other.test"), 2), D);  // fallback only: not cached
  EXPECT_FALSE(cache.contains(domain("other.test")));
}

TEST(RouteDecision, ThirtyThirdDestinationEvictsLeastRecentlyUsed) {
  Router router("DOMAIN-SUFFIX,test,DIRECT\n");
  auto& cache = router.rules->decision_cache();
  // The suffix rule matches these names, which matters because a destination without a rule match
  // is not cached. 32 entries fill the cache exactly.
  for (int i = 0; i < 32; ++i) router.decide(domain("h" + std::to_string(i) + ".test"), 1);
  EXPECT_EQ(cache.size(), 32u);
  router.decide(domain("h0.test"), 1);   // h0 used again: h1 is now the oldest
  router.decide(domain("h32.test"), 1);  // the 33rd
  EXPECT_EQ(cache.size(), 32u);
  EXPECT_TRUE(cache.contains(domain("h0.test")));
  EXPECT_FALSE(cache.contains(domain("h1.test")));
  EXPECT_TRUE(cache.contains(domain("h32.test")));
}

TEST(RouteDecision, WhiteHostsGoDirectOnTheirPortOnly) {
  // The scheme sets the port: https stands for 443 and http for 80.
  Router router("DOMAIN,api.one.two,REJECT\n", false,
                std::vector<std::string>{"https://api.one.two", "http://192.0.2.7"});
  // Being a white host beats both the REJECT rule for this name and mode 0, which would otherwise
  // choose the proxy.
  EXPECT_EQ(router.decide(domain("api.one.two", 443), 0), D);
  EXPECT_EQ(router.decide(domain("API.one.two", 443), 0), D);
  EXPECT_EQ(router.decide(domain("api.one.two", 80), 0), R);
  EXPECT_EQ(router.decide(socket("192.0.2.7", 80), 0), D);
  // The one entry is api.one.two on port 80, which was not a white host and went through the
  // rules.
  EXPECT_EQ(router.rules->decision_cache().size(), 1u);  // white hosts bypass the cache
}

TEST(RouteDecision, CidrAndGeoIpRulesMeetIpDestinations) {
  // The keyword 192 occurs in the text of several addresses below, so a keyword check on IP
  // destinations would show up as a wrong Reject.
  Router router("IP-CIDR,192.0.2.128/25,REJECT\nGEOIP,CN,DIRECT\nIP-ASN,15169,PROXY\nDOMAIN-KEYWORD,192,REJECT\n",
                true);
  EXPECT_EQ(router.decide(socket("192.0.2.200"), 2), R);    // CIDR before GeoIP
  EXPECT_EQ(router.decide(socket("192.0.2.1"), 2), D);      // country cn
  EXPECT_EQ(router.decide(socket("198.51.100.1"), 2), P);   // AS 15169
  EXPECT_EQ(router.decide(socket("10.0.0.1"), 2), D);       // nothing: mode fallback
  // The host begins like an address but is a name, so the keyword rule applies and the GeoIP rules
  // do not.
  EXPECT_EQ(router.decide(domain("192.0.2.1.one"), 2), R);  // keywords only meet domains
}

TEST(RouteDecision, ModeThreeAsksTheCountryOfEveryAddress) {
  // No CN rule is needed: a country rule of some kind together with the database enables the test.
  Router router("GEOIP,US,PROXY\n", true);
  auto& answers = router.resolver->answers;
  answers["all-cn.test"] = {make_address("192.0.2.1"), make_address("2001:db8:cc::1")};
  answers["mixed.test"] = {make_address("192.0.2.1"), make_address("198.51.100.1")};
  answers["no-country.test"] = {make_address("203.0.113.200")};
  answers["empty.test"] = {};
  EXPECT_EQ(router.decide(domain("all-cn.test"), 3), D);
  EXPECT_EQ(router.decide(domain("all-cn.test"), 3), D);
  EXPECT_EQ(router.resolver->lookups, 2);  // not cached: resolved each time
  // One address outside China is enough to send the whole name to the proxy.
  EXPECT_EQ(router.decide(domain("mixed.test"), 3), P);
  EXPECT_EQ(router.decide(domain("no-country.test"), 3), P);
  // An empty answer does not pass as "all addresses are Chinese".
  EXPECT_EQ(router.decide(domain("empty.test"), 3), P);
  // The resolver fails for this name, and the decision falls back to the proxy without reporting
  // an error.
  EXPECT_EQ(router.decide(domain("unknown.test"), 3), P);
  EXPECT_EQ(router.decide(socket("192.0.2.1"), 3), P);  // IP destination
  // The same name in mode 1 is not tested by country and takes that mode's fallback.
  EXPECT_EQ(router.decide(domain("all-cn.test"), 1), P);
}

TEST(RouteDecision, ModeThreeNeedsDatabaseAndCountryRule) {
  // The database is there, but an AS number rule does not enable the country test.
  Router no_country_rule("IP-ASN,15169,PROXY\n", true);
  no_country_rule.resolver->answers["all-cn.test"] = {make_address("192.0.2.1")};
  EXPECT_EQ(no_country_rule.decide(domain("all-cn.test"), 3), P);

  Router no_database("");
  no_database.resolver->answers["all-cn.test"] = {make_address("192.0.2.1")};
  EXPECT_EQ(no_database.decide(domain("all-cn.test"), 3), P);
  // With no database the test cannot succeed, so the name is not even resolved.
  EXPECT_EQ(no_database.resolver->lookups, 0);
}

// The connection log says which step decided; each step's words, as the log shows them.
TEST(RouteDecision, SaysWhichStepDecided) {
  Router router("DOMAIN-SUFFIX,direct.test,DIRECT\nGEOIP,CN,DIRECT\n", true,
                std::vector<std::string>{"https://api.one.two"});
  router.resolver->answers["all-cn.test"] = {make_address("192.0.2.1")};
  struct Case {
    Address target;
    std::int8_t mode;
    const char* said;
  };
  // The policy in the text is the final one: the DIRECT rule reads as "Direct" in mode 1 and
  // "Proxy" in mode 0, with the rule named as the deciding step in both.
  const Case cases[] = {
      {domain("api.one.two"), 0, "Direct: white host"},
      {domain("www.direct.test"), 1, "Direct: a rule, mode 1"},
      {domain("www.direct.test"), 0, "Proxy: a rule, mode 0"},
      {domain("other.test"), 2, "Direct: no rule, mode 2"},
      {domain("other.test"), 1, "Proxy: no rule, mode 1"},
      {domain("all-cn.test"), 3, "Direct: no rule, country test of mode 3"},
  };
  for (const Case& c : cases) {
    // Router::decide returns the policy alone, so the test sets the mode and calls decide_route
    // itself to keep the deciding step.
    router.mode = c.mode;
    const routing::RouteDecision decision =
        run_sync(routing::decide_route(*router.rules, router.dns, router.mode, c.target));
    EXPECT_EQ(routing::describe(decision), c.said) << to_string(c.target);
  }
}

TEST(RouteDecision, ConcurrentDecisionsAgree) {
  Router router("DOMAIN-SUFFIX,direct.test,DIRECT\nDOMAIN-KEYWORD,block,REJECT\n");
  // Four threads run four coroutines against one rule set, so lookups, inserts and evictions in
  // its cache overlap.
  boost::asio::thread_pool pool(4);
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t)
    boost::asio::co_spawn(
        pool,
        [&]() -> boost::asio::awaitable<void> {
          for (int i = 0; i < 2000; ++i) {
            // Both name families run through 50 hosts, so 100 destinations compete for 32 cache
            // entries and eviction goes on throughout.
            const int n = i % 50;  // more destinations than the cache holds
            const routing::RouteDecision direct = co_await routing::decide_route(
                *router.rules, router.dns, router.mode, domain("h" + std::to_string(n) + ".direct.test"));
            if (direct.policy != D) ++wrong;
            const routing::RouteDecision refused = co_await routing::decide_route(
                *router.rules, router.dns, router.mode, domain("block" + std::to_string(n) + ".one"));
            if (refused.policy != R) ++wrong;
          }
        },
        boost::asio::detached);
  // join() waits for the coroutines, which use the locals by reference, so the counter and the
  // cache are settled when they are read below.
  pool.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(router.rules->decision_cache().size(), 32u);
}

TEST(RouteDecision, ReverseFakeLookupFindsBoundAddressesOnly) {
  auto fake = *routing::FakeDns::create();
  const auto bound = *fake->address_for("mail.one.two");
  EXPECT_EQ(run_sync(routing::reverse_fake_lookup(*fake, bound)), "mail.one.two");
  // This address was not handed out by the pool, so the lookup yields no name.
  EXPECT_EQ(run_sync(routing::reverse_fake_lookup(*fake, make_address("192.0.2.1"))), std::nullopt);
}

}  // namespace
}  // namespace kelvra
