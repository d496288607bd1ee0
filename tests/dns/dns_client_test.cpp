/*
 * Tests the DNS client from the text form of a name server up to complete look-ups. One group
 * needs no server at all, one talks to a shared unbound process over UDP, TLS and HTTPS, and one
 * uses UDP sockets opened by the test itself to play a confusing or a silent server. Tests that
 * use the unbound process are skipped when it is not running, and a test that stops it has to
 * start it again for the others.
 */
#include "core/dns/dns_client.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdlib>
#include <set>

#include "core/dns/build_resolver.hpp"
#include "core/dns/dns_error.hpp"
#include "core/dns/message_codec.hpp"
#include "tests/dns/unbound_peer.hpp"
#include "tests/support/async.hpp"

namespace kelvra::dns {
namespace {

namespace asio = boost::asio;
using dns::test::UnboundPeer;
using kelvra::test::run_sync;

// Dereferences the parse result unchecked, so it is only for literals known to be valid names.
Name name(std::string_view text) { return *Name::parse(text); }

TEST(NameServerText, FormsAndWhatTheyGive) {
  auto v4 = asio::ip::make_address("127.0.0.1");
  struct Case {
    const char* text;
    std::optional<NameServer> expected;
  };
  const Case cases[] = {
      {"doh://127.0.0.1:443#dns.test", NameServer{v4, 443, Protocol::Https, "dns.test"}},
      {"dohs://127.0.0.1:443#dns.test", NameServer{v4, 443, Protocol::Https, "dns.test"}},
      {"dot://127.0.0.1:853#dns.test", NameServer{v4, 853, Protocol::Tls, "dns.test"}},
      {"dots://127.0.0.1:853#dns.test", NameServer{v4, 853, Protocol::Tls, "dns.test"}},
      {"127.0.0.1", NameServer{v4, 53, Protocol::Udp, ""}},
      {"127.0.0.1:5353", NameServer{v4, 5353, Protocol::Udp, ""}},
      {"::1", NameServer{asio::ip::make_address("::1"), 53, Protocol::Udp, ""}},
      {"[::1]:5353", NameServer{asio::ip::make_address("::1"), 5353, Protocol::Udp, ""}},
      {"doh://dns.test:443#dns.test", std::nullopt},  // host must be an IPv4 address
      {"doh://127.0.0.1#dns.test", std::nullopt},     // port required
      {"doh://127.0.0.1:443", std::nullopt},          // server name required
      {"doh://[::1]:443#dns.test", std::nullopt},
      {"tcp://127.0.0.1:53#x", std::nullopt},
      {"127.0.0.1:99999", std::nullopt},
      {"nonsense", std::nullopt},
      {"", std::nullopt},
  };
  // Comparing the optional covers both outcomes: a refused text must give nullopt, an accepted one
  // must match in address, port, protocol and server name.
  for (const auto& c : cases) EXPECT_EQ(parse_name_server(c.text), c.expected) << c.text;
  // A bare word can also be a known short name that stands for a full name server, while an
  // unknown one such as "nonsense" above is refused.
  EXPECT_EQ(parse_name_server("ali_tls")->protocol, Protocol::Tls);
  EXPECT_EQ(parse_name_server("ali_tls")->port, 853);
  EXPECT_EQ(parse_name_server("alidns")->protocol, Protocol::Udp);
}

TEST(DnsClient, WithoutNameServersEveryLookupFailsButLiteralsResolve) {
  // The text cannot be parsed. It is left out of the list and a client is still built, so the
  // failure shows only at look-up time.
  auto client = build_resolver({"not a server"});
  EXPECT_TRUE(client->name_servers().empty());
  net::DnsContext ctx{client, client};
  auto failed = run_sync(net::bare_resolve(ctx, "www.example.test"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "[DNS] bare resolve www.example.test failed,err:no name servers");
  // The text is already an address, so it is returned as it is. That is why it works with no name
  // server configured.
  auto literal = run_sync(net::secure_resolve(ctx, "192.0.2.9"));
  ASSERT_TRUE(literal);
  EXPECT_EQ(*literal, std::vector{asio::ip::make_address("192.0.2.9")});
}

// Gives each test the unbound process shared through shared_unbound_peer. The fixture only borrows
// it and neither starts nor stops it.
class DnsClientWithUnbound : public ::testing::Test {
 protected:
  void SetUp() override {
    peer_ = &dns::test::shared_unbound_peer();
    // A skip in SetUp keeps the test body from running, so the bodies can use peer_ and its ports
    // without checking.
    if (!peer_->running()) GTEST_SKIP() << peer_->skip_reason();
  }
  std::string udp_text() const { return "127.0.0.1:" + std::to_string(peer_->udp_port()); }
  UnboundPeer* peer_ = nullptr;
};

TEST_F(DnsClientWithUnbound, AnswersEachProtocolWithV4AndV6Together) {
  const std::string texts[] = {
      udp_text(),
      "dot://127.0.0.1:" + std::to_string(peer_->tls_port()) + "#dns.test",
      "doh://127.0.0.1:" + std::to_string(peer_->https_port()) + "#dns.test",
  };
  for (const auto& text : texts) {
    auto client = build_resolver({text});
    // A text that fails to parse would be dropped silently, so this tells a bad address line apart
    // from a failed look-up.
    ASSERT_EQ(client->name_servers().size(), 1u) << text;
    auto ips = run_sync(client->lookup_ip("www.example.test"));
    ASSERT_TRUE(ips) << text << ": " << ips.error().text();
    // The A and AAAA answers may arrive in either order, so they are compared as a set.
    std::set<asio::ip::address> got(ips->begin(), ips->end());
    EXPECT_EQ(got, (std::set{asio::ip::make_address("192.0.2.1"), asio::ip::make_address("192.0.2.2"),
                             asio::ip::make_address("2001:db8::1")}))
        << text;
  }
}

TEST_F(DnsClientWithUnbound, WrongServerNameFailsVerification) {
  for (const auto& text : {"dot://127.0.0.1:" + std::to_string(peer_->tls_port()) + "#other.test",
                           "doh://127.0.0.1:" + std::to_string(peer_->https_port()) + "#other.test"}) {
    // A limit of 2000 ms and a single attempt keep the failing connection from being retried.
    auto client = build_resolver({text}, plain_socket_provider(), {std::chrono::milliseconds(2000), 1, 64});
    auto ips = run_sync(client->lookup_ip("www.example.test"));
    ASSERT_FALSE(ips) << text;
    // Matches the text of the certificate error, so that a timeout or a refused connection does
    // not pass as a failed name check.
    EXPECT_NE(ips.error().text().find("certificate verify failed"), std::string::npos) << ips.error().text();
  }
}

TEST_F(DnsClientWithUnbound, QueriesOfEveryTypeNegativeAnswersAndTruncation) {
  auto client = build_resolver({udp_text()});
  auto mx = run_sync(client->query({name("www.example.test"), RecordType::MX, kClassIn}));
  ASSERT_TRUE(mx) << mx.error().text();
  ASSERT_EQ(mx->answers.size(), 1u);
  EXPECT_EQ(std::get<MxData>(mx->answers[0].data), (MxData{10, name("mail.example.test")}));

  // A name that does not exist is still a successful query: the reply arrives with NxDomain and
  // the zone's SOA record in the authority section.
  auto missing = run_sync(client->query({name("nothing.example.test"), RecordType::A, kClassIn}));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->response_code(), ResponseCode::NxDomain);
  ASSERT_EQ(missing->authorities.size(), 1u);
  EXPECT_EQ(missing->authorities[0].type, RecordType::SOA);

  // This name exists but has no AAAA record, which gives NoError with an empty answer list, unlike
  // the missing name above.
  auto nodata = run_sync(client->query({name("v4only.example.test"), RecordType::AAAA, kClassIn}));
  ASSERT_TRUE(nodata);
  EXPECT_EQ(nodata->response_code(), ResponseCode::NoError);
  EXPECT_TRUE(nodata->answers.empty());

  // The same missing name becomes an error one level up, because lookup_ip promises addresses and
  // has none to give.
  auto no_such = run_sync(client->lookup_ip("nothing.example.test"));
  ASSERT_FALSE(no_such);
  EXPECT_TRUE(no_such.error().is(DnsErrorKind::NoRecords));

  // The record form keeps the alias itself: the CNAME comes first in the list, where lookup_ip
  // would give addresses only.
  auto alias = run_sync(client->lookup_ip_records(name("alias.example.test")));
  ASSERT_TRUE(alias);
  EXPECT_EQ(alias->front().type, RecordType::CNAME);

  // Twelve 200-byte strings do not fit a UDP reply: the client asks again over TCP.
  auto big = run_sync(client->query({name("big.example.test"), RecordType::TXT, kClassIn}));
  ASSERT_TRUE(big) << big.error().text();
  EXPECT_EQ(big->answers.size(), 12u);
  EXPECT_FALSE(big->header.truncated);
}

TEST_F(DnsClientWithUnbound, CachedAnswersOutliveTheServer) {
  // The short limit keeps the failing look-up below quick. On a busy machine a single
  // look-up of the live server may miss it, and a look-up succeeds when either of its
  // A and AAAA queries does: ask until the A answer is in the cache (failures are not
  // cached), so that the check below is about the cache, not about scheduling.
  auto client = build_resolver({udp_text()}, plain_socket_provider(), {std::chrono::milliseconds(300), 1, 64});
  const std::vector mail{asio::ip::make_address("192.0.2.25")};
  // Starts as a failure so that the loop below has something to test and runs at least once.
  Result<std::vector<asio::ip::address>> warm = fail(io_other("not asked"));
  // Checks warm before reading its value, and stops at the first look-up that returns exactly the
  // expected address, or after 20 tries.
  for (int attempt = 0; attempt < 20 && !(warm && *warm == mail); ++attempt)
    warm = run_sync(client->lookup_ip("mail.example.test"));
  ASSERT_TRUE(warm && *warm == mail);
  peer_->stop();
  auto cached = run_sync(client->lookup_ip("mail.example.test"));
  // This name was never asked through this client, so its failure proves that the server is really
  // down and that the other answer came from the cache.
  auto uncached = run_sync(client->lookup_ip("www.example.test"));
  // The restart comes before the checks. A failed ASSERT leaves the test at once and would
  // otherwise leave the shared server stopped for the tests after it.
  ASSERT_TRUE(peer_->start());
  ASSERT_TRUE(cached);
  EXPECT_EQ(*cached, mail);
  ASSERT_FALSE(uncached);
}

// A hand-made name server that first sends what a spoofer or a confused peer
// would, then the true reply; only the true reply may be taken.
asio::awaitable<void> serve_with_decoys(asio::ip::udp::socket& server, asio::ip::udp::socket& other,
                                        std::vector<std::uint16_t>& client_ports) {
  std::vector<std::uint8_t> buf(1500);
  // One round for each of the two queries the test sends. The second query waits in the socket
  // until the first round is finished.
  for (int round = 0; round < 2; ++round) {
    asio::ip::udp::endpoint client;
    auto n = co_await server.async_receive_from(asio::buffer(buf), client, asio::use_awaitable);
    client_ports.push_back(client.port());
    auto query = *decode_message({buf.data(), n});
    // Starting from the query copies its id and question, so each decoy below differs from an
    // acceptable reply in one chosen point.
    Message reply = query;
    reply.header.response = true;
    reply.additionals.clear();
    reply.answers.push_back(make_a_record(query.questions[0].name, 60, {10, 9, 9, 9}));
    auto decoy_from_elsewhere = *encode_message(reply);
    Message wrong_id = reply;
    // Flipping the lowest bit always gives a different id, whatever the client chose.
    wrong_id.header.id ^= 1;
    Message wrong_question = reply;
    wrong_question.questions[0].name = name("evil.test");
    Message genuine = reply;
    genuine.answers[0] = make_a_record(query.questions[0].name, 60, {10, 1, 1, 1});
    // The genuine reply goes last, so the client has to discard the others and keep waiting. The
    // three bytes are too short even for the 12-byte DNS header.
    const std::vector<std::vector<std::uint8_t>> from_server = {
        *encode_message(wrong_id), *encode_message(wrong_question), {1, 2, 3}, *encode_message(genuine)};
    co_await other.async_send_to(asio::buffer(decoy_from_elsewhere), client, asio::use_awaitable);
    for (const auto& datagram : from_server)
      co_await server.async_send_to(asio::buffer(datagram), client, asio::use_awaitable);
  }
}

TEST(DnsClientUdp, TakesOnlyTheReplyFromTheQueriedServerToItsQuestion) {
  asio::io_context io;
  // Port 0 lets the system choose a free port, which is read back below to build the client's
  // server address.
  asio::ip::udp::socket server(io, {asio::ip::make_address("127.0.0.1"), 0});
  asio::ip::udp::socket other(io, {asio::ip::make_address("127.0.0.1"), 0});
  auto client = build_resolver({"127.0.0.1:" + std::to_string(server.local_endpoint().port())});
  std::vector<std::uint16_t> ports;
  asio::co_spawn(io, serve_with_decoys(server, other, ports), asio::detached);
  auto a = asio::co_spawn(io, client->query({name("one.test"), RecordType::A, kClassIn}), asio::use_future);
  auto b = asio::co_spawn(io, client->query({name("two.test"), RecordType::A, kClassIn}), asio::use_future);
  // Nothing runs before this call. It returns once both queries and the server's two rounds are
  // finished, so the futures below are ready and get does not block.
  io.run();
  for (auto* f : {&a, &b}) {
    auto reply = f->get();
    ASSERT_TRUE(reply) << reply.error().text();
    ASSERT_EQ(reply->answers.size(), 1u);
    EXPECT_EQ(std::get<0>(reply->answers[0].data), (std::array<std::uint8_t, 4>{10, 1, 1, 1}));
  }
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_NE(ports[0], ports[1]);  // a fresh source port per query
}

TEST(DnsClientUdp, SilentServerTimesOutAfterEveryAttempt) {
  asio::io_context io;
  // The socket is bound but never read. An unbound port could answer with an ICMP error and fail
  // at once, while this one stays silent.
  asio::ip::udp::socket silent(io, {asio::ip::make_address("127.0.0.1"), 0});
  // Two attempts of 100 ms each, hence the 200 ms lower bound checked at the end.
  auto client = build_resolver({"127.0.0.1:" + std::to_string(silent.local_endpoint().port())}, plain_socket_provider(),
                               {std::chrono::milliseconds(100), 2, 64});
  auto start = std::chrono::steady_clock::now();
  auto reply = asio::co_spawn(io, client->query({name("x.test"), RecordType::A, kClassIn}), asio::use_future);
  io.run();
  auto result = reply.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "dns query timed out");
  // Only a lower bound is checked, because a busy machine may take longer. Giving up after one
  // attempt would end near 100 ms and fail here.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

}  // namespace
}  // namespace kelvra::dns
