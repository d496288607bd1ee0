/*
 * Drives the TCP address translation table with crafted segments and a clock that the tests move
 * by hand. A SYN from the app allocates a flow and gets a fake source address; the listener's
 * answers to that fake source are translated back to the real server and app. The tests follow a
 * flow through opening, acceptance, closing and expiry, and check that removed flows stay findable
 * for a while in a ring. The fixture owns both clock and table, so time passes only when a test
 * adds to it.
 */
#include "core/inbound/tun/nat_table.hpp"

#include <gtest/gtest.h>

#include "tests/tun/packet_builder.hpp"

namespace kelvra::tun {
namespace {

using namespace test;
using namespace std::chrono_literals;

// Listener and app share the adapter's address and differ only in port. A segment that comes from
// this endpoint is a reply to be translated back.
const SocketAddress kListener = v4("10.10.0.10", 36001);
const SocketAddress kApp = v4("10.10.0.10", 50000);
const SocketAddress kServer = v4("203.0.113.34", 443);

struct TableFixture : ::testing::Test {
  // Declared before table, because make() hands the table a clock that reads this member, and
  // members are initialized in order of declaration.
  std::chrono::steady_clock::time_point now{};
  std::shared_ptr<NatTable> table = make({});

  std::shared_ptr<NatTable> make(NatLimits limits) {
    auto t = NatTable::create(tun_free_addresses(boost::asio::ip::make_address("10.10.0.10"), 24), limits,
                              [this] { return now; });
    EXPECT_TRUE(t);
    return *t;
  }

  // Runs a crafted segment through the parser and the table, as the packet loop does.
  std::optional<Translation> pass(const SocketAddress& s, const SocketAddress& d, std::uint8_t flags) {
    // The segment is really built and parsed, so a packet the parser rejects ends in nullopt, just
    // like one the table refuses.
    const auto packet = tcp_segment(s, d, flags);
    auto parsed = parse_ip_packet(packet);
    if (!parsed) return std::nullopt;
    return table->translate(parsed->source, parsed->destination, parsed->tcp_flags, kListener);
  }
  // Returns the fake source that the table assigned, which is how the listener side sees this app.
  SocketAddress open_flow(const SocketAddress& app = kApp) {
    auto syn = pass(app, kServer, kSyn);
    EXPECT_TRUE(syn);
    return syn ? syn->source : SocketAddress{};
  }
};

TEST(TunFreeAddresses, SkipsElevenHostsAndKeepsTen) {
  const auto a = boost::asio::ip::make_address("10.10.0.10");
  auto free24 = tun_free_addresses(a, 24);
  // In the /24 the hosts .1 to .11 are skipped and the next ten, .12 to .21, are used. The /28
  // ends with broadcast .15, which leaves .12 to .14; a /29 has only six hosts, so nothing is
  // left.
  ASSERT_EQ(free24.size(), 10u);
  EXPECT_EQ(free24.front().to_string(), "10.10.0.12");
  EXPECT_EQ(free24.back().to_string(), "10.10.0.21");
  auto free28 = tun_free_addresses(a, 28);
  ASSERT_EQ(free28.size(), 3u);
  EXPECT_EQ(free28.front().to_string(), "10.10.0.12");
  EXPECT_EQ(free28.back().to_string(), "10.10.0.14");
  EXPECT_TRUE(tun_free_addresses(a, 29).empty());
  auto created = NatTable::create(tun_free_addresses(a, 29));
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().text(), "tun network doesn't have enough free addresses");
}

TEST_F(TableFixture, SynGetsFakeSourceAndReplyIsTranslatedBack) {
  auto syn = pass(kApp, kServer, kSyn);
  ASSERT_TRUE(syn);
  const auto fake = syn->source;
  EXPECT_EQ(syn->destination, kListener);
  const auto last = fake.ip.to_v4().to_uint() & 0xff;
  EXPECT_GE(last, 12u);
  EXPECT_LE(last, 21u);
  EXPECT_GE(fake.port, 1024);
  EXPECT_LE(fake.port, 65534);

  auto syn_ack = pass(kListener, fake, kSyn | kAck);
  ASSERT_TRUE(syn_ack);
  EXPECT_EQ(syn_ack->source, kServer);
  EXPECT_EQ(syn_ack->destination, kApp);

  // The listener sees the fake source as its peer; accept() turns it back into the server the app
  // wanted to reach.
  auto accepted = table->accept(fake);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->destination, kServer);
}

TEST_F(TableFixture, RetransmittedSynReusesTheFlow) {
  const auto first = open_flow();
  // A repeated SYN has to get the same fake source, or the listener would take it for a second
  // connection.
  EXPECT_EQ(open_flow(), first);
  EXPECT_EQ(table->size(), 1u);
}

TEST_F(TableFixture, SegmentsOfUnknownFlowsAndForeignFamiliesAllocateNothing) {
  EXPECT_FALSE(pass(kApp, kServer, kAck));
  EXPECT_FALSE(pass(kApp, kServer, kFin | kAck));
  EXPECT_FALSE(pass(v6("fd00::10", 50000), v6("2001:db8::1", 443), kSyn));
  // Calls the table directly, because the packet builder cannot put two address families into one
  // packet.
  EXPECT_FALSE(table->translate(kApp, v6("2001:db8::1", 443), {.syn = true}, kListener));
  EXPECT_EQ(table->size(), 0u);
}

TEST_F(TableFixture, DamagedSegmentsNeverReachTheTable) {
  const auto fake = open_flow();
  auto rst = tcp_segment(kListener, fake, kRst);
  // An intact RST would remove the flow, so the size of 1 shows that the damaged one had no
  // effect.
  rst[rst.size() - 1] ^= 0xff;  // the urgent pointer, covered only by the checksum
  EXPECT_FALSE(parse_ip_packet(rst));
  EXPECT_EQ(table->size(), 1u);
}

TEST_F(TableFixture, CloseSequencesRemoveTheFlow) {
  struct Step {
    bool from_app;
    std::uint8_t flags;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool removed;
  };
  // A flow goes away after a FIN from both sides and the last ACK, or at once on a RST from either
  // side.
  const std::vector<Case> cases = {
      {"app closes first", {{true, kFin | kAck}, {false, kAck}, {false, kFin | kAck}, {true, kAck}}, true},
      {"listener closes first", {{false, kFin | kAck}, {true, kAck}, {true, kFin | kAck}, {false, kAck}}, true},
      // A retransmitted FIN of one side does not close the other.
      {"one side twice", {{true, kFin | kAck}, {true, kFin | kAck}, {true, kAck}, {false, kAck}}, false},
      {"rst from app", {{true, kRst}}, true},
      {"rst from listener", {{false, kRst | kAck}}, true},
  };
  for (const auto& c : cases) {
    // A fresh table per case keeps the ring of one case from answering for the next.
    table = make({});
    const auto fake = open_flow();
    for (const auto& step : c.steps) {
      auto out = step.from_app ? pass(kApp, kServer, step.flags) : pass(kListener, fake, step.flags);
      EXPECT_TRUE(out) << c.name;  // every segment is still forwarded
    }
    EXPECT_EQ(table->size(), c.removed ? 0u : 1u) << c.name;
    if (c.removed) {
      // Late segments are still translated from the ring.
      EXPECT_TRUE(pass(kApp, kServer, kFin | kAck)) << c.name;
      auto late = pass(kListener, fake, kAck);
      ASSERT_TRUE(late) << c.name;
      EXPECT_EQ(late->destination, kApp);
    }
  }
}

TEST_F(TableFixture, RingKeepsTheLast32RemovedFlows) {
  std::vector<SocketAddress> fakes;
  // 33 flows are opened and reset in turn, one more than the ring holds. The first, from port
  // 40000, is pushed out, and fakes[1] is the oldest one left.
  for (std::uint16_t i = 0; i < 33; ++i) {
    const auto app = v4("10.10.0.10", static_cast<std::uint16_t>(40000 + i));
    fakes.push_back(open_flow(app));
    ASSERT_TRUE(pass(app, kServer, kRst));
  }
  EXPECT_EQ(table->size(), 0u);
  EXPECT_FALSE(table->find(fakes.front()));
  EXPECT_FALSE(pass(v4("10.10.0.10", 40000), kServer, kAck));
  EXPECT_TRUE(table->find(fakes[1]));
  EXPECT_TRUE(table->find(fakes.back()));
}

TEST_F(TableFixture, NewSynAfterCloseGetsAFreshSource) {
  const auto first = open_flow();
  ASSERT_TRUE(pass(kApp, kServer, kRst));
  const auto second = open_flow();
  // The old flow may still be found in the ring under its fake source, so the new connection needs
  // a different one to keep late segments apart.
  EXPECT_NE(first, second);
  EXPECT_EQ(table->size(), 1u);
}

TEST_F(TableFixture, UnacceptedAndClosedFlowsExpire) {
  const auto never_accepted = open_flow(v4("10.10.0.10", 1111));
  const auto accepted = open_flow(v4("10.10.0.10", 2222));
  const auto closed = open_flow(v4("10.10.0.10", 3333));
  ASSERT_TRUE(table->accept(accepted));
  ASSERT_TRUE(table->accept(closed));

  // At 29 s nothing has expired. At 31 s the flow that was never accepted is gone, while the
  // closed one is only 2 s past its closing. At 90 s, 61 s after closing, that one is gone too.
  now += 29s;
  table->expire();
  EXPECT_EQ(table->size(), 3u);
  table->mark_closed(closed);
  now += 2s;
  table->expire();
  EXPECT_EQ(table->size(), 2u);
  EXPECT_TRUE(table->find(never_accepted));  // still findable from the ring
  now += 59s;
  table->expire();
  EXPECT_EQ(table->size(), 1u);
  EXPECT_TRUE(table->find(accepted));
  now += 1h;
  table->expire();
  EXPECT_EQ(table->size(), 1u);  // an accepted, open connection stays
}

TEST_F(TableFixture, FullTableDropsTheSyn) {
  // With room for three flows, the fourth SYN is dropped and none of the existing flows is evicted
  // for it.
  table = make({.capacity = 3});
  for (std::uint16_t port = 1; port <= 3; ++port) open_flow(v4("10.10.0.10", port));
  EXPECT_FALSE(pass(v4("10.10.0.10", 4), kServer, kSyn));
  EXPECT_EQ(table->size(), 3u);
}

TEST_F(TableFixture, ManySequentialConnectionsLeaveTheTableEmpty) {
  // Each round opens, accepts and closes one connection in full, so any flow left behind would
  // show in the final size.
  for (std::uint16_t i = 0; i < 500; ++i) {
    const auto app = v4("10.10.0.10", static_cast<std::uint16_t>(20000 + i));
    const auto fake = open_flow(app);
    ASSERT_TRUE(pass(kListener, fake, kSyn | kAck));
    ASSERT_TRUE(pass(app, kServer, kAck));
    ASSERT_TRUE(table->accept(fake));
    ASSERT_TRUE(pass(app, kServer, kFin | kAck));
    ASSERT_TRUE(pass(kListener, fake, kFin | kAck));
    ASSERT_TRUE(pass(app, kServer, kAck));
  }
  EXPECT_EQ(table->size(), 0u);
}

}  // namespace
}  // namespace kelvra::tun
