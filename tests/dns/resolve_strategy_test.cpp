/*
 * Checks how a DNS request becomes an answer under the five strategies: refused, faked, looked up
 * at the direct name servers, or failed for want of an upstream. Most tests share a fixture that
 * points the direct resolver at the local unbound and gives each resolver a rule table and a
 * fake-address pool. The quick path, answer_at_once, is compared with the full path on one
 * resolver, because its result depends on what that resolver answered before. Further tests swap
 * in the engine's own rules and fake addresses, or only read back how settings were parsed.
 */
#include "core/inbound/dns/resolver.hpp"

#include <gtest/gtest.h>

#include "core/dns/build_resolver.hpp"
#include "core/inbound/dns/build_dns_resolver.hpp"
#include "core/routing/fake_dns.hpp"
#include "core/rules/rule_file.hpp"
#include "core/rules/rule_set.hpp"
#include "tests/dns/queries.hpp"
#include "tests/dns/test_doubles.hpp"
#include "tests/dns/unbound_peer.hpp"
#include "tests/support/async.hpp"

namespace kelvra::dns {
namespace {

namespace asio = boost::asio;
using kelvra::test::run_sync;
using test::SequentialFakeAddresses;
using test::TableRouting;
using test::UnboundPeer;
using A4 = std::array<std::uint8_t, 4>;

// Takes the type before the id, the reverse of recursive_query. The fixed default id is what the
// refusal test expects to find echoed.
Message query(std::string_view name, RecordType type = RecordType::A, std::uint16_t id = 0x1234) {
  return test::recursive_query(name, id, type);
}

std::vector<RecordType> types_of(const std::vector<Record>& records) {
  std::vector<RecordType> out;
  for (const auto& r : records) out.push_back(r.type);
  return out;
}

// Routing, fake addresses and upstream are null here, so a refusal has to be decided before any
// strategy touches them.
TEST(ResolveDnsRequest, RefusesWhatItDoesNotServeWhateverTheStrategy) {
  struct Case {
    const char* what;
    Message request;
    std::uint8_t rcode;
    bool rd;
    std::size_t questions;
  };
  Message no_rd = query("a.test");
  no_rd.header.recursion_desired = false;
  Message notify = query("a.test");
  notify.header.opcode = 1;
  Message response = query("a.test");
  response.header.response = true;
  Message empty = query("a.test");
  empty.questions.clear();
  // A request without a question is not refused: it expects rcode 0 and an empty answer, while the
  // other three expect rcode 4.
  const Case cases[] = {{"recursion not desired", no_rd, 4, false, 1},
                        {"opcode 1", notify, 4, false, 1},
                        {"a response", response, 4, false, 1},
                        {"no question", empty, 0, true, 0}};
  for (auto strategy :
       {DnsStrategy::ChinaDns, DnsStrategy::FakeDns, DnsStrategy::Direct, DnsStrategy::Proxy, DnsStrategy::Auto}) {
    DnsResolver resolver{strategy, build_resolver({}), nullptr, nullptr, nullptr};
    for (const auto& c : cases) {
      auto answer = run_sync(resolve_dns_request(resolver, c.request));
      ASSERT_TRUE(answer) << c.what;
      EXPECT_EQ(answer->header.id, 0x1234) << c.what;
      EXPECT_EQ(answer->header.opcode, c.request.header.opcode) << c.what;
      EXPECT_TRUE(answer->header.response) << c.what;
      EXPECT_TRUE(answer->header.recursion_available) << c.what;
      EXPECT_EQ(answer->header.rcode, c.rcode) << c.what;
      // The opcode 1 and response cases were sent with recursion desired set, yet expect it
      // cleared in the refusal; only the empty request keeps its flag.
      EXPECT_EQ(answer->header.recursion_desired, c.rd) << c.what;
      EXPECT_EQ(answer->questions.size(), c.questions) << c.what;
      EXPECT_TRUE(answer->answers.empty() && answer->additionals.empty()) << c.what;
    }
  }
}

// Skips without unbound, and starts each test with an empty rule table and a fake pool that begins
// again at 198.18.0.1.
class Strategies : public ::testing::Test {
 protected:
  void SetUp() override {
    peer_ = &test::shared_unbound_peer();
    if (!peer_->running()) GTEST_SKIP() << peer_->skip_reason();
    routing_ = std::make_shared<TableRouting>();
    fake_ = std::make_shared<SequentialFakeAddresses>();
  }
  // Passes on the pointers the fixture holds at the time of the call, so SetUp must have run. Each
  // call builds a new direct resolver with nothing answered yet, and the missing upstream makes
  // proxied questions fail.
  DnsResolver resolver(DnsStrategy strategy) {
    return DnsResolver{strategy, build_resolver({"127.0.0.1:" + std::to_string(peer_->udp_port())}), routing_, fake_,
                       nullptr};
  }
  Message ask(const DnsResolver& r, Message request) { return run_sync(answer_dns_request(r, std::move(request))); }

  UnboundPeer* peer_ = nullptr;
  std::shared_ptr<TableRouting> routing_;
  std::shared_ptr<SequentialFakeAddresses> fake_;
};

TEST_F(Strategies, FakeAnswersMatchTheQuestionType) {
  auto r = resolver(DnsStrategy::FakeDns);
  auto first = ask(r, query("www.example.test."));
  ASSERT_EQ(first.answers.size(), 1u);
  EXPECT_EQ(first.answers[0].ttl, kFakeAnswerTtl);
  EXPECT_EQ(std::get<A4>(first.answers[0].data), (A4{198, 18, 0, 1}));
  EXPECT_EQ(first.answers[0].name.to_text(), "www.example.test.");
  EXPECT_TRUE(first.header.recursion_desired && first.header.recursion_available);

  // A second name takes the next address, and the repeat of the first must find its old one
  // instead of .3.
  auto second = ask(r, query("other.test"));
  EXPECT_EQ(std::get<A4>(second.answers[0].data), (A4{198, 18, 0, 2}));
  Message again = query("www.example.test");  // same key with or without the final dot
  again.header.checking_disabled = true;
  auto repeat = ask(r, again);
  EXPECT_EQ(std::get<A4>(repeat.answers[0].data), (A4{198, 18, 0, 1}));
  EXPECT_TRUE(repeat.header.checking_disabled);

  for (auto type : {RecordType::AAAA, RecordType::HTTPS, RecordType::SVCB}) {
    auto nodata = ask(r, query("new.test", type));
    EXPECT_EQ(nodata.header.rcode, 0);
    EXPECT_TRUE(nodata.answers.empty());
    EXPECT_EQ(nodata.questions[0].type, type);
  }
  EXPECT_EQ(fake_->given.size(), 2u);  // NODATA answers take no address

  auto mx = ask(r, query("www.example.test", RecordType::MX));
  EXPECT_EQ(types_of(mx.answers), std::vector{RecordType::MX});
}

// What answer_at_once gives is the full path's answer; record TTLs may differ by the second
// that can pass between the two.
void expect_same_answer(Message at_once, Message full, const std::string& what) {
  // Moves the TTLs out and leaves zeros, so that the whole messages can be compared for equality.
  // It has to run on both before that comparison.
  auto take_ttls = [](Message& m) {
    std::vector<std::uint32_t> ttls;
    for (auto* section : {&m.answers, &m.authorities})
      for (auto& record : *section) ttls.push_back(std::exchange(record.ttl, 0));
    return ttls;
  };
  const auto ours = take_ttls(at_once);
  const auto theirs = take_ttls(full);
  EXPECT_EQ(at_once, full) << what;
  ASSERT_EQ(ours.size(), theirs.size()) << what;
  // TTLs are unsigned, so the smaller is taken from the larger: 299 and 300 differ by 1, where a
  // plain subtraction could wrap.
  for (std::size_t i = 0; i < ours.size(); ++i)
    EXPECT_LE(std::max(ours[i], theirs[i]) - std::min(ours[i], theirs[i]), 1u) << what;
}

TEST_F(Strategies, AnswersAtOnceAreTheFullPathsAnswers) {
  Message no_rd = query("a.test");
  no_rd.header.recursion_desired = false;
  Message checking_disabled = query("MiXed.Example.test");
  checking_disabled.header.checking_disabled = true;
  routing_->names = {{"proxied.test", rules::RulePolicy::Proxy}, {"rejected.test", rules::RulePolicy::Reject}};
  struct Case {
    const char* what;
    DnsStrategy strategy;
    Message request;
    bool cold;  // answered at once before any name server was asked
    bool warm;  // answered at once once the full path has answered it
  };
  const Case cases[] = {
      {"fake A", DnsStrategy::FakeDns, query("www.example.test"), true, true},
      {"fake A, checking disabled, mixed case", DnsStrategy::FakeDns, checking_disabled, true, true},
      {"fake AAAA", DnsStrategy::FakeDns, query("www.example.test", RecordType::AAAA), true, true},
      {"fake HTTPS", DnsStrategy::FakeDns, query("www.example.test", RecordType::HTTPS), true, true},
      {"fake strategy, MX goes direct", DnsStrategy::FakeDns, query("www.example.test", RecordType::MX), false, true},
      {"refused", DnsStrategy::Direct, no_rd, true, true},
      {"direct A", DnsStrategy::Direct, query("www.example.test"), false, true},
      {"direct NXDOMAIN", DnsStrategy::Direct, query("nothing.example.test"), false, true},
      {"direct NODATA", DnsStrategy::Direct, query("v4only.example.test", RecordType::AAAA), false, true},
      {"auto without a rule goes direct", DnsStrategy::Auto, query("www.example.test"), false, true},
      {"auto, proxy rule", DnsStrategy::Auto, query("proxied.test"), false, false},
      {"china_dns, reject rule", DnsStrategy::ChinaDns, query("rejected.test"), true, true},
      {"china_dns, proxy rule: fake", DnsStrategy::ChinaDns, query("proxied.test"), true, true},
      {"china_dns without a rule asks for addresses", DnsStrategy::ChinaDns, query("www.example.test"), false, false},
      {"proxy always asks", DnsStrategy::Proxy, query("www.example.test"), false, false},
  };
  for (const auto& c : cases) {
    // A new resolver for each case is what makes the first check cold: an answer learned in an
    // earlier case would otherwise turn an expected false into true.
    auto r = resolver(c.strategy);
    EXPECT_EQ(answer_at_once(r, c.request).has_value(), c.cold) << c.what;
    // The full path teaches the resolver. For a direct A question answer_at_once gives nothing
    // before this call and a message after it; under Proxy it gives nothing either time.
    ask(r, c.request);
    auto warm = answer_at_once(r, c.request);
    ASSERT_EQ(warm.has_value(), c.warm) << c.what;
    if (warm) expect_same_answer(std::move(*warm), ask(r, c.request), c.what);
  }
}

TEST_F(Strategies, DirectAnswersTheTypeAskedAndRelaysNegativeAnswers) {
  auto r = resolver(DnsStrategy::Direct);
  struct Case {
    RecordType type;
    std::vector<RecordType> expected;
  };
  // The zone has two A, one AAAA and one MX record for the name, so the list of types checks the
  // count as well.
  for (const auto& c : {Case{RecordType::A, {RecordType::A, RecordType::A}}, Case{RecordType::AAAA, {RecordType::AAAA}},
                        Case{RecordType::MX, {RecordType::MX}}}) {
    auto answer = ask(r, query("www.example.test", c.type, 77));
    EXPECT_EQ(answer.header.id, 77);
    EXPECT_EQ(answer.header.rcode, 0);
    EXPECT_EQ(types_of(answer.answers), c.expected);
    EXPECT_EQ(answer.questions[0].type, c.type);
    // Holds for MX too, although the zone has an address for the mail host.
    EXPECT_TRUE(answer.additionals.empty());
  }
  // Both negative answers carry the SOA in the authority section and differ in the rcode: 3 when
  // the name does not exist, 0 when only the type is absent.
  auto missing = ask(r, query("nothing.example.test"));
  EXPECT_EQ(missing.header.rcode, 3);
  EXPECT_EQ(types_of(missing.authorities), std::vector{RecordType::SOA});
  auto nodata = ask(r, query("v4only.example.test", RecordType::AAAA));
  EXPECT_EQ(nodata.header.rcode, 0);
  EXPECT_TRUE(nodata.answers.empty());
  EXPECT_EQ(types_of(nodata.authorities), std::vector{RecordType::SOA});

  // Name servers that cannot be reached: SERVFAIL, not silence.
  DnsResolver dead{DnsStrategy::Direct,
                   build_resolver({"127.0.0.1:1"}, plain_socket_provider(), {std::chrono::milliseconds(100), 1, 64}),
                   nullptr, nullptr, nullptr};
  // The failure still echoes the id and the question, which lets the client match it to what it
  // asked.
  auto failed = ask(dead, query("www.example.test", RecordType::A, 9));
  EXPECT_EQ(failed.header.rcode, 2);
  EXPECT_EQ(failed.header.id, 9);
  EXPECT_EQ(failed.questions.size(), 1u);
}

TEST_F(Strategies, AutoFollowsTheNameRules) {
  routing_->names = {{"www.example.test", rules::RulePolicy::Reject},
                     {"mail.example.test", rules::RulePolicy::Direct},
                     {"proxied.test", rules::RulePolicy::Proxy}};
  auto r = resolver(DnsStrategy::Auto);
  EXPECT_EQ(ask(r, query("www.example.test")).header.rcode, 4);
  auto direct = ask(r, query("mail.example.test"));
  EXPECT_EQ(std::get<A4>(direct.answers.at(0).data), (A4{192, 0, 2, 25}));
  auto unruled = ask(r, query("v4only.example.test"));
  EXPECT_EQ(std::get<A4>(unruled.answers.at(0).data), (A4{192, 0, 2, 4}));
  // Without an upstream path the proxied question fails, and is answered SERVFAIL.
  EXPECT_EQ(ask(r, query("proxied.test")).header.rcode, 2);
}

TEST_F(Strategies, ChinaDnsDecidesByRulesThenByAddresses) {
  auto net = [](const char* text) { return asio::ip::make_network_v4(text); };
  struct Case {
    const char* what;
    std::vector<std::pair<asio::ip::network_v4, rules::RulePolicy>> networks;
    std::vector<asio::ip::address> cn;
    std::string name;
    std::optional<A4> first_answer;  // nullopt: refused
  };
  // cn.example.test has A 198.51.100.7 then A 203.0.113.9.
  const Case cases[] = {
      {"first address in a Direct network",
       {{net("198.51.100.0/24"), rules::RulePolicy::Direct}},
       {},
       "cn.example.test",
       A4{198, 51, 100, 7}},
      {"Proxy network, then an address in cn",
       {{net("198.51.100.0/24"), rules::RulePolicy::Proxy}},
       {asio::ip::make_address("203.0.113.9")},
       "cn.example.test",
       A4{198, 51, 100, 7}},
      {"no verdict: fake", {}, {}, "cn.example.test", A4{198, 18, 0, 1}},
      {"Reject network", {{net("203.0.113.0/24"), rules::RulePolicy::Reject}}, {}, "cn.example.test", std::nullopt},
      {"name rule Proxy: fake", {}, {}, "www.example.test", A4{198, 18, 0, 1}},
      {"name rule Direct", {}, {}, "mail.example.test", A4{192, 0, 2, 25}},
  };
  for (const auto& c : cases) {
    SetUp();
    routing_->names = {{"www.example.test", rules::RulePolicy::Proxy},
                       {"mail.example.test", rules::RulePolicy::Direct}};
    routing_->networks = c.networks;
    routing_->cn_addresses = c.cn;
    auto answer = ask(resolver(DnsStrategy::ChinaDns), query(c.name));
    if (!c.first_answer) {
      EXPECT_EQ(answer.header.rcode, 4) << c.what;
      continue;
    }
    ASSERT_FALSE(answer.answers.empty()) << c.what;
    EXPECT_EQ(std::get<A4>(answer.answers[0].data), *c.first_answer) << c.what;
  }
  // A name the direct servers do not know is relayed as NXDOMAIN.
  EXPECT_EQ(ask(resolver(DnsStrategy::ChinaDns), query("nothing.example.test")).header.rcode, 3);
}

TEST_F(Strategies, EngineRuleTablesDriveAutoAndChinaDns) {
  rules::RuleTables tables;
  for (auto line : {"DOMAIN,www.example.test,REJECT", "DOMAIN-KEYWORD,mail,DIRECT", "DOMAIN-SUFFIX,proxied.test,PROXY",
                    "IP-CIDR,198.51.100.0/24,DIRECT"})
    ASSERT_TRUE(rules::add_rule_line(tables, line)) << line;
  tables.freeze();
  auto rules = std::make_shared<rules::RuleSet>(std::move(tables), std::nullopt);
  auto engine_resolver = [&](DnsStrategy strategy) {
    auto r = resolver(strategy);
    r.routing = rule_set_routing(rules);
    // A new pool per resolver, so both faked cases expect the first address, 198.18.0.1.
    r.fake = fake_dns_addresses(*routing::FakeDns::create());
    return r;
  };
  struct Case {
    DnsStrategy strategy;
    const char* name;
    std::uint8_t rcode;
    std::optional<A4> first_answer;
  };
  const Case cases[] = {
      {DnsStrategy::Auto, "www.example.test", 4, std::nullopt},
      {DnsStrategy::Auto, "mail.example.test", 0, A4{192, 0, 2, 25}},
      {DnsStrategy::Auto, "v4only.example.test", 0, A4{192, 0, 2, 4}},
      {DnsStrategy::ChinaDns, "www.example.test", 4, std::nullopt},
      {DnsStrategy::ChinaDns, "a.proxied.test", 0, A4{198, 18, 0, 1}},
      {DnsStrategy::ChinaDns, "cn.example.test", 0, A4{198, 51, 100, 7}},
      {DnsStrategy::ChinaDns, "v4only.example.test", 0, A4{198, 18, 0, 1}},
  };
  for (const auto& c : cases) {
    auto answer = ask(engine_resolver(c.strategy), query(c.name));
    EXPECT_EQ(answer.header.rcode, c.rcode) << c.name;
    if (c.first_answer) {
      ASSERT_FALSE(answer.answers.empty()) << c.name;
      EXPECT_EQ(std::get<A4>(answer.answers[0].data), *c.first_answer) << c.name;
    }
  }
}

// The two name-server settings: "direct_dns" is used as written (no public stand-in for a
// text that names no server); "proxy_dns" is an address or the stand-in, never a preset.
TEST(BuildDnsResolver, NameServerSettingsAreTakenAsWritten) {
  // An absent optional and an empty string are different inputs: with direct_dns absent the
  // default server is used, with it empty there is none.
  struct Case {
    std::optional<std::string> direct_dns;
    std::optional<std::string> proxy_dns;
    std::vector<NameServer> direct;
    std::string upstream;
  };
  const auto udp = [](const char* ip, std::uint16_t port) {
    return NameServer{asio::ip::make_address(ip), port, Protocol::Udp, {}};
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, {udp(kDefaultDirectDns, 53)}, kDefaultProxyDns},
      {"192.0.2.1:5353", "192.0.2.9", {udp("192.0.2.1", 5353)}, "192.0.2.9:53"},
      {"not a server", "[2001:db8::1]:5353", {}, "[2001:db8::1]:5353"},
      {"", "alidns", {}, kDefaultProxyDns},
      {"alidns", "ali_tls", {udp("223.5.5.5", 53)}, kDefaultProxyDns},
      {"dot://1.2.3.4:853", "dot://192.0.2.9:853#name", {}, kDefaultProxyDns},
      {"192.0.2.1", "dns.example", {udp("192.0.2.1", 53)}, kDefaultProxyDns},
  };
  // Never run: building needs an executor, and the checks only read the configured servers back.
  asio::io_context io;
  for (const auto& c : cases) {
    config::LocalDns settings;
    settings.strategy = "direct";
    settings.direct_dns = c.direct_dns;
    settings.proxy_dns = c.proxy_dns;
    auto built = build_dns_resolver(settings, io.get_executor(), LocalDnsParts{});
    ASSERT_TRUE(built) << built.error().text();
    const auto label = c.direct_dns.value_or("(absent)") + " / " + c.proxy_dns.value_or("(absent)");
    EXPECT_EQ((*built)->direct->name_servers(), c.direct) << label;
    EXPECT_EQ(to_string((*built)->upstream->server()), c.upstream) << label;
  }
}

}  // namespace
}  // namespace kelvra::dns
