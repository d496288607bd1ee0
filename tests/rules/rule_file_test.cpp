/*
 * Turns rule text into lookup tables and checks both what gets stored and what the tables answer.
 * Most tests go through load(), which parses a string stream into tables, freezes them and returns
 * them for host or address queries or for a look at the stored entries. The tests of single lines
 * call add_rule_line directly and check only whether it accepts the line. The order of lines
 * matters for repeated keys: exact and suffix domains and equal keywords keep the first policy,
 * while networks and GeoIP entries take the last.
 */
#include "core/rules/rule_file.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <boost/asio/ip/address.hpp>

namespace kelvra {
namespace {

using boost::asio::ip::make_address;

// An engaged geoip member is what makes GEOIP and IP-ASN lines acceptable; default-built tables
// refuse them.
rules::RuleTables with_geoip() {
  rules::RuleTables tables;
  tables.geoip.emplace();
  return tables;
}

// Starts from its own copy of the tables, so no call sees the rules of another. All rules go in
// before freeze(), and queries come only after it. The text needs a [Rule] header, or nothing is
// stored.
rules::RuleTables load(const std::string& text, rules::RuleTables tables = with_geoip()) {
  std::istringstream in(text);
  rules::load_rule_file(tables, in);
  tables.freeze();
  return tables;
}

struct LineCase {
  const char* line;
  bool accepted;
};

// Covers the line grammar without any section header, since add_rule_line takes one bare line.
// Kind and policy words are case-sensitive. Spaces around a domain value or a policy are dropped,
// but a space before a CIDR value makes the line fail. Fields after the third do not cause a
// refusal, which is how "no-resolve" gets through.
TEST(RuleFile, LineGrammar) {
  // The non-ASCII row is split into two literals because a hex escape takes every hex digit that
  // follows it: "\xBCc" would swallow the "c" of "cher".
  const std::vector<LineCase> cases = {
      {"DOMAIN,one.two,PROXY", true},
      {"DOMAIN, one.two ,PROXY", true},       // the value is trimmed
      {"DOMAIN ,one.two,PROXY", false},       // the kind word is not
      {"DOMAIN,one.two, PROXY ", true},       // the policy is
      {"DOMAIN,one.two,PROXY #note", false},  // a later "#" is no comment
      {"DOMAIN,one.two,proxy", false},
      {"domain,one.two,PROXY", false},
      {"DOMAIN,one.two,PROXY,extra,fields", true},
      {"DOMAIN", false},
      {"DOMAIN,one.two", false},  // two fields must be FINAL
      {"FINAL,DIRECT", true},
      {"FINAL, DIRECT", true},
      {"FINAL,direct", false},
      {"MATCH,DIRECT", false},
      {"RULE-SET,https://one.two/list,PROXY", false},
      {"IP-CIDR,10.0.0.0/8,DIRECT,no-resolve", true},
      {"IP-CIDR,10.0.0.0,DIRECT", false},
      {"IP-CIDR, 10.0.0.0/8,DIRECT", false},
      {"IP-CIDR,10.0.0.0/33,DIRECT", false},
      {"IP-CIDR,10.0.0.0/008,DIRECT", false},
      {"IP-CIDR,2001:db8::/32,PROXY", true},
      {"IP-CIDR,2001:db8::/129,PROXY", false},
      {"IP-CIDR,fe80::1%eth0/64,PROXY", false},
      {"GEOIP,CN,DIRECT", true},
      {"IP-ASN,4134,PROXY", true},
      {"# DOMAIN,one.two,PROXY", false},
      {"   ", false},
      {"DOMAIN,b\xC3\xBC"
       "cher.two,PROXY",
       false},                                   // non-ASCII line
      {"DOMAIN,xn--bcher-kva.two,PROXY", true},  // its ASCII form
  };
  for (const auto& c : cases) {
    // Fresh tables for each row keep the result independent of the rows before it, and the geoip
    // block is needed for the GEOIP and IP-ASN rows to pass.
    rules::RuleTables tables = with_geoip();
    EXPECT_EQ(rules::add_rule_line(tables, c.line), c.accepted) << c.line;
  }
}

TEST(RuleFile, GeoIpLinesNeedTheGeoIpBlock) {
  rules::RuleTables tables;
  EXPECT_FALSE(rules::add_rule_line(tables, "GEOIP,CN,DIRECT"));
  EXPECT_FALSE(rules::add_rule_line(tables, "IP-ASN,4134,DIRECT"));
}

TEST(RuleFile, SectionHeaderCommentsAndEnd) {
  // Reading starts after the first [Rule] line, which may carry surrounding blanks and a carriage
  // return, and stops at the second one. Of the three DOMAIN lines only one.two lies between them.
  auto tables = load(
      "DOMAIN,before.section,PROXY\n"
      "  [Rule]  \r\n"
      "# comment\n"
      "\n"
      "DOMAIN,one.two,REJECT\r\n"
      "[Rule]\n"
      "DOMAIN,after.second.header,PROXY\n");
  EXPECT_EQ(tables.domains.exact_size(), 1u);
  EXPECT_EQ(tables.match_host("one.two"), rules::RulePolicy::Reject);
  EXPECT_EQ(tables.match_host("before.section"), std::nullopt);
  EXPECT_EQ(tables.match_host("after.second.header"), std::nullopt);

  // A byte-order mark before the header hides it.
  EXPECT_EQ(load("\xEF\xBB\xBF[Rule]\nDOMAIN,one.two,PROXY\n").domains.exact_size(), 0u);
  // Without a header no line counts as a rule, however well formed.
  EXPECT_EQ(load("DOMAIN,one.two,PROXY\n").domains.exact_size(), 0u);
}

TEST(RuleFile, DomainKeysAreTrimmedDotlessAndCaseInsensitive) {
  // The first value goes from "  ..One.TWO.. " to "..One.TWO.." by trimming and then loses its
  // outer dots, which leaves the same key as "one.two" once case is ignored. The second line
  // therefore adds no entry and its DIRECT is dropped.
  auto tables = load(
      "[Rule]\n"
      "DOMAIN,  ..One.TWO.. ,PROXY\n"
      "DOMAIN,one.two,DIRECT\n"  // repeat of the same key: the first stays
      "DOMAIN-SUFFIX,Suffix.Two,REJECT\n"
      "DOMAIN-SUFFIX,suffix.two,DIRECT\n");
  EXPECT_EQ(tables.domains.exact_size(), 1u);
  EXPECT_EQ(tables.match_host("one.two"), rules::RulePolicy::Proxy);
  // The queried host is normalised too: its case and its trailing dot make no difference.
  EXPECT_EQ(tables.match_host("ONE.Two."), rules::RulePolicy::Proxy);
  EXPECT_EQ(tables.match_host("a.b.SUFFIX.two"), rules::RulePolicy::Reject);
}

// A keyword that contains another stored keyword can add no new match, so the store keeps just the
// shorter one, whichever came first.
TEST(RuleFile, KeywordStoreKeepsShortestKeywords) {
  struct Case {
    const char* rules;
    std::vector<std::pair<std::string, rules::RulePolicy>> expected;
  };
  // "abc" replaces an earlier "abcd" and keeps a later one out; for equal keywords, ignoring case,
  // the first policy stays. The entries come out sorted, so zz, ab, m is read back as ab, m, zz.
  // The empty keyword is part of every string, so it removes "ab" and blocks "x".
  const std::vector<Case> cases = {
      {"DOMAIN-KEYWORD,abcd,PROXY\nDOMAIN-KEYWORD,abc,DIRECT\n", {{"abc", rules::RulePolicy::Direct}}},
      {"DOMAIN-KEYWORD,abc,DIRECT\nDOMAIN-KEYWORD,abcd,PROXY\n", {{"abc", rules::RulePolicy::Direct}}},
      {"DOMAIN-KEYWORD,abc,DIRECT\nDOMAIN-KEYWORD,abc,PROXY\n", {{"abc", rules::RulePolicy::Direct}}},
      {"DOMAIN-KEYWORD,ABC,DIRECT\nDOMAIN-KEYWORD,abc,PROXY\n", {{"abc", rules::RulePolicy::Direct}}},
      {"DOMAIN-KEYWORD,zz,PROXY\nDOMAIN-KEYWORD,ab,DIRECT\nDOMAIN-KEYWORD,m,REJECT\n",
       {{"ab", rules::RulePolicy::Direct}, {"m", rules::RulePolicy::Reject}, {"zz", rules::RulePolicy::Proxy}}},
      {"DOMAIN-KEYWORD,ab,PROXY\nDOMAIN-KEYWORD,,REJECT\nDOMAIN-KEYWORD,x,DIRECT\n", {{"", rules::RulePolicy::Reject}}},
  };
  for (const auto& c : cases) {
    auto tables = load(std::string("[Rule]\n") + c.rules);
    std::vector<std::pair<std::string, rules::RulePolicy>> stored;
    // Copied into pairs so that one comparison checks keywords, policies and their order together.
    for (const auto& rule : tables.keywords.entries()) stored.emplace_back(rule.keyword, rule.policy);
    EXPECT_EQ(stored, c.expected) << c.rules;
  }
  auto empty_keyword = load("[Rule]\nDOMAIN-KEYWORD,,REJECT\n");
  EXPECT_EQ(empty_keyword.match_host("any.host"), rules::RulePolicy::Reject);
}

TEST(RuleFile, CidrListsAreOrderedByAddressThenPrefix) {
  auto tables = load(
      "[Rule]\n"
      "IP-CIDR,10.1.2.3/8,DIRECT\n"
      "IP-CIDR,10.0.0.0/8,PROXY\n"
      "IP-CIDR,10.0.0.0/16,REJECT\n"
      "IP-CIDR,10.0.0.0/8,DIRECT\n"  // same network and prefix: the later policy
      "IP-CIDR,::/0,REJECT\n");
  const auto& v4 = tables.networks.ipv4();
  // Fatal on a wrong size, because the checks below index up to v4[2].
  ASSERT_EQ(v4.size(), 3u);
  EXPECT_EQ(v4[0].network.prefix, 8);
  EXPECT_EQ(v4[0].policy, rules::RulePolicy::Direct);
  EXPECT_EQ(v4[1].network.prefix, 16);
  // The host bits survive in the stored address; they are ignored only when matching.
  EXPECT_EQ(v4[2].network.address, (std::array<std::uint8_t, 4>{10, 1, 2, 3}));
  EXPECT_EQ(tables.networks.ipv6().size(), 1u);
}

// The first containing entry in sorted order wins, not the narrowest one and not the first one
// written.
TEST(RuleFile, CidrMatchTakesFirstContainingEntry) {
  struct Case {
    const char* rules;
    const char* address;
    std::optional<rules::RulePolicy> expected;
  };
  const std::vector<Case> cases = {
      {"IP-CIDR,10.0.0.0/8,DIRECT\nIP-CIDR,10.1.0.0/16,PROXY\n", "10.1.2.3", rules::RulePolicy::Direct},
      {"IP-CIDR,10.0.0.0/16,PROXY\nIP-CIDR,10.0.0.0/8,DIRECT\n", "10.0.5.5", rules::RulePolicy::Direct},
      {"IP-CIDR,10.1.2.3/8,REJECT\n", "10.200.0.1", rules::RulePolicy::Reject},  // host bits ignored
      {"IP-CIDR,10.0.0.0/8,REJECT\n", "11.0.0.0", std::nullopt},
      {"IP-CIDR,0.0.0.0/0,PROXY\n", "203.0.113.9", rules::RulePolicy::Proxy},
      {"IP-CIDR,0.0.0.0/0,PROXY\n", "::ffff:10.0.0.1", std::nullopt},  // v6 only meets v6 rules
      {"IP-CIDR,::ffff:0:0/96,DIRECT\n", "::ffff:10.0.0.1", rules::RulePolicy::Direct},
      {"IP-CIDR,2001:db8::/33,DIRECT\n", "2001:db8:7fff::1", rules::RulePolicy::Direct},
      {"IP-CIDR,2001:db8::/33,DIRECT\n", "2001:db8:8000::1", std::nullopt},
      {"IP-CIDR,10.0.0.1/32,DIRECT\n", "10.0.0.1", rules::RulePolicy::Direct},
  };
  for (const auto& c : cases) {
    auto tables = load(std::string("[Rule]\n") + c.rules);
    EXPECT_EQ(tables.match_ip(make_address(c.address)), c.expected) << c.rules << c.address;
  }
}

TEST(RuleFile, HostMatchingOrderAndSuffixBoundaries) {
  // One host can fit several of these rules, which shows the order of lookup: exact name, then
  // suffix, then keyword.
  auto tables = load(
      "[Rule]\n"
      "DOMAIN,a.one.two,DIRECT\n"
      "DOMAIN-SUFFIX,one.two,PROXY\n"
      "DOMAIN-SUFFIX,three,DIRECT\n"
      "DOMAIN-KEYWORD,abc,REJECT\n");
  struct Case {
    const char* host;
    std::optional<rules::RulePolicy> expected;
  };
  // a.one.two also fits the suffix one.two, but the exact rule answers first. That exact rule does
  // not reach down to b.a.one.two, which falls to the suffix. A suffix must begin at a label
  // boundary, so xone.two gets nothing.
  const std::vector<Case> cases = {
      {"a.one.two", rules::RulePolicy::Direct},
      {"one.two", rules::RulePolicy::Proxy},
      {"b.a.one.two", rules::RulePolicy::Proxy},
      {"xone.two", std::nullopt},
      {"x.y.three", rules::RulePolicy::Direct},
      {"x.abcd.four", rules::RulePolicy::Reject},
      {"abc.one", rules::RulePolicy::Reject},
      {"ABC.One", rules::RulePolicy::Reject},
      {"abc.one.two", rules::RulePolicy::Proxy},  // suffix before keyword
      {"", std::nullopt},
      {"three.", rules::RulePolicy::Direct},
  };
  for (const auto& c : cases) EXPECT_EQ(tables.match_host(c.host), c.expected) << c.host;
}

TEST(RuleFile, GeoIpValuesSplitIntoCountriesAndAsNumbers) {
  // The value, not the kind word, decides where a rule goes: GEOIP,4134 becomes an AS number and
  // IP-ASN,US a country. A leading plus sign is accepted in a number. 4294967296 is 2^32, one more
  // than 32 bits can hold.
  auto tables = load(
      "[Rule]\n"
      "GEOIP,CN,DIRECT\n"
      "GEOIP,4134,PROXY\n"
      "IP-ASN,US,PROXY\n"
      "IP-ASN,+15169,REJECT\n"
      "GEOIP,4294967296,REJECT\n"  // does not fit 32 bits: a (strange) country code
      "GEOIP,cn,REJECT\n");        // same country: the later policy
  // Can be dereferenced because load() starts from with_geoip() by default.
  const auto& geo = *tables.geoip;
  // Country keys are stored in lower case, so CN and cn share one entry and the later REJECT
  // replaces DIRECT.
  EXPECT_EQ(geo.country_rules().at("cn"), rules::RulePolicy::Reject);
  EXPECT_EQ(geo.country_rules().at("us"), rules::RulePolicy::Proxy);
  EXPECT_EQ(geo.country_rules().count("4294967296"), 1u);
  EXPECT_EQ(geo.asn_rules().at(4134), rules::RulePolicy::Proxy);
  EXPECT_EQ(geo.asn_rules().at(15169), rules::RulePolicy::Reject);
}

}  // namespace
}  // namespace kelvra
