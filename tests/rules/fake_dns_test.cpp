#include "core/routing/fake_dns.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/address.hpp>

namespace kelvra {
namespace {

using boost::asio::ip::address;
using boost::asio::ip::make_address;
using namespace std::chrono_literals;

// Time stands still until a test adds to t, so expiry can be checked at an exact second without
// sleeping.
struct Clock {
  std::chrono::steady_clock::time_point t{};
};

std::shared_ptr<routing::FakeDns> make_pool(Clock& clock, std::string network, std::size_t capacity) {
  routing::FakeDnsOptions options;
  options.ipv4_network = std::move(network);
  options.capacity = capacity;
  options.lifetime = 3600s;
  // The callback holds a reference, so the clock must outlive the pool; the tests declare it first
  // for that reason.
  options.now = [&clock] { return clock.t; };
  auto fake = routing::FakeDns::create(options);
  EXPECT_TRUE(fake);
  return *fake;
}

address must_address(routing::FakeDns& fake, std::string_view domain) {
  auto result = fake.address_for(domain);
  EXPECT_TRUE(result) << domain;
  // On failure a default address goes back, so the test carries on to its own comparison without
  // dereferencing an error.
  return result ? *result : address();
}

TEST(FakeDns, HandsOutTheWholeHostRangeInOrderThenWraps) {
  auto fake = *routing::FakeDns::create();
  EXPECT_EQ(must_address(*fake, "a.test"), make_address("198.18.0.1"));
  EXPECT_EQ(must_address(*fake, "b.test"), make_address("198.18.0.2"));
  EXPECT_EQ(must_address(*fake, "a.test"), make_address("198.18.0.1"));  // cursor unmoved
  address last;
  for (int i = 3; i <= 65534; ++i) last = must_address(*fake, "d" + std::to_string(i));
  EXPECT_EQ(last, make_address("198.18.255.254"));
  // 10240 bindings at most: the early ones were evicted, so the wrap starts at the bottom.
  EXPECT_EQ(must_address(*fake, "next.test"), make_address("198.18.0.1"));
  // This address first belonged to a.test; the reverse side must name the new holder, not the
  // evicted one.
  EXPECT_EQ(fake->domain_for(make_address("198.18.0.1")), "next.test");
  EXPECT_TRUE(fake->is_fake_address(make_address("198.18.200.1")));
  // The default pool also recognises an IPv6 range, although the addresses handed out above are
  // IPv4.
  EXPECT_TRUE(fake->is_fake_address(make_address("fc12::1")));
  EXPECT_FALSE(fake->is_fake_address(make_address("198.19.0.1")));
}

TEST(FakeDns, WrappedCursorSkipsAddressesStillBound) {
  Clock clock;
  auto fake = make_pool(clock, "10.9.0.0/29", 4);  // hosts 10.9.0.1 .. 10.9.0.6
  // Four names fill the capacity and take .1 to .4, which leaves the cursor at .5 with two hosts
  // not yet used.
  for (const char* d : {"a", "b", "c", "d"}) must_address(*fake, d);
  must_address(*fake, "a");                                       // renewed: b is now the least recently used
  EXPECT_EQ(must_address(*fake, "e"), make_address("10.9.0.5"));  // evicts b
  EXPECT_EQ(must_address(*fake, "f"), make_address("10.9.0.6"));  // evicts c
  // The cursor wraps to 10.9.0.1, which a still holds: skipped.
  EXPECT_EQ(must_address(*fake, "g"), make_address("10.9.0.2"));
  // Making room for g dropped d, the oldest one left after b and c, so a kept its address through
  // three evictions.
  EXPECT_EQ(fake->domain_for(make_address("10.9.0.1")), "a");
  EXPECT_EQ(must_address(*fake, "a"), make_address("10.9.0.1"));
  EXPECT_EQ(fake->domain_for(make_address("10.9.0.2")), "g");
}

TEST(FakeDns, BothDirectionsAgreeUnderEviction) {
  Clock clock;
  auto fake = make_pool(clock, "10.9.0.0/24", 3);
  const auto a = must_address(*fake, "a.test");
  const auto b = must_address(*fake, "b.test");
  must_address(*fake, "c.test");
  EXPECT_EQ(fake->domain_for(a), "a.test");  // a reverse lookup renews the binding too
  must_address(*fake, "d.test");             // evicts b, the least recently used
  EXPECT_EQ(fake->domain_for(b), std::nullopt);
  EXPECT_EQ(fake->domain_for(a), "a.test");
  EXPECT_NE(must_address(*fake, "b.test"), b);  // a new binding, the old address is gone
  EXPECT_EQ(fake->size(), 3u);
}

TEST(FakeDns, BindingsExpireAsAWholeAfterTheLifetimeSinceLastUse) {
  Clock clock;
  auto fake = make_pool(clock, "10.9.0.0/24", 100);
  const auto a = must_address(*fake, "a.test");
  const auto b = must_address(*fake, "b.test");
  clock.t += 3000s;
  EXPECT_EQ(fake->domain_for(a), "a.test");  // renews a from the reverse side
  clock.t += 600s;                           // b: 3600 s unused
  // The limit is inclusive: b was last used at 0 s and is gone at exactly 3600 s, while a, renewed
  // at 3000 s, is 600 s old.
  EXPECT_EQ(fake->domain_for(b), std::nullopt);
  EXPECT_EQ(fake->domain_for(a), "a.test");
  EXPECT_EQ(must_address(*fake, "a.test"), a);
  // The lookups above moved the last use of a to 3600 s, so 7200 s is again exactly one lifetime
  // later.
  clock.t += 3600s;
  EXPECT_EQ(fake->domain_for(a), std::nullopt);
  EXPECT_EQ(fake->size(), 0u);
  EXPECT_NE(must_address(*fake, "a.test"), a);  // asked again: a fresh address
}

TEST(FakeDns, FailsCleanly) {
  routing::FakeDnsOptions bad;
  // A bare address without a prefix length is refused at creation, before a pool exists.
  bad.ipv4_network = "198.18.1.1";
  auto refused = routing::FakeDns::create(bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "fake dns ip cidr config failed");

  Clock clock;
  auto tiny = make_pool(clock, "10.9.0.0/30", 10);  // two hosts
  must_address(*tiny, "a");
  must_address(*tiny, "b");
  // The capacity of 10 is larger than the two hosts, so no eviction frees an address. The request
  // fails and the live bindings stay as they were.
  auto none = tiny->address_for("c");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "fake dns do alloc ip failed");
  EXPECT_EQ(tiny->domain_for(make_address("10.9.0.1")), "a");
}

}  // namespace
}  // namespace kelvra

namespace kelvra {
namespace {

TEST(FakeDns, ConcurrentRequestsForOneDomainShareOneAddress) {
  auto fake = *routing::FakeDns::create();
  constexpr std::size_t kThreads = 4;
  // The outer vector gets its full size before the threads start, and a thread appends only to its
  // own element, so the results need no lock.
  std::vector<std::vector<address>> seen(kThreads);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // The threads ask for the same 500 names in the same order, so they compete to create the
      // same bindings.
      for (std::size_t i = 0; i < 500; ++i) seen[t].push_back(*fake->address_for("d" + std::to_string(i)));
    });
  for (auto& thread : threads) thread.join();
  for (std::size_t i = 0; i < 500; ++i) {
    for (std::size_t t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t][i], seen[0][i]) << i;
    EXPECT_EQ(fake->domain_for(seen[0][i]), "d" + std::to_string(i));
  }
  // 500 names stay far below the default capacity, so nothing is evicted and a larger count would
  // mean that a name was bound twice.
  EXPECT_EQ(fake->size(), 500u);
}

}  // namespace
}  // namespace kelvra
