// The association manager: capacity eviction, expiry on an injected clock, keep-alive by
// answers, the bounded queue, and the SOCKS5 form of answers.
#include <condition_variable>

#include <gtest/gtest.h>
#include <boost/asio/ip/tcp.hpp>

#include "core/inbound/socks/socks5_udp_relay.hpp"
#include "core/proxy/focus_slot.hpp"
#include "core/proxy/udp/udp_association.hpp"
#include "core/runtime/runtime.hpp"
#include "tests/support/async.hpp"
#include "tests/support/test_context.hpp"
#include "tests/udprelay/udp_peers.hpp"

namespace kelvra::test {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;
using namespace std::chrono_literals;

// Keeps every answer handed to it.
class RecordingWriter final : public proxy::UdpInboundWriter {
 public:
  struct Answer {
    udp::endpoint client;
    Address source;
    std::vector<std::uint8_t> payload;
  };

  // Runs on the runtime's side while the test thread waits, so the answers are guarded by the
  // mutex. The lock's scope closes before the notification, so a woken waiter need not block on
  // it.
  asio::awaitable<Status> send_to(udp::endpoint client, const Address& source,
                                  std::span<const std::uint8_t> payload) override {
    {
      std::lock_guard lock(mutex_);
      // Copies the payload, because the span refers to the caller's memory and the answer is
      // inspected after this call has ended.
      answers_.push_back(Answer{client, source, {payload.begin(), payload.end()}});
    }
    changed_.notify_all();
    co_return Status{};
  }

  // The answers for `client` once there are `count`, or what came within `limit`.
  std::vector<Answer> wait_for(const udp::endpoint& client, std::size_t count,
                               std::chrono::milliseconds limit = kReadyLimit) {
    std::unique_lock lock(mutex_);
    std::vector<Answer> found;
    // The predicate runs at once, after each wake-up and a last time at the limit, so `found`
    // holds the latest matches even on a timeout. It must clear the list first, or each run would
    // add the same answers again.
    changed_.wait_for(lock, limit, [&] {
      found.clear();
      for (const auto& a : answers_)
        if (a.client == client) found.push_back(a);
      return found.size() >= count;
    });
    return found;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Answer> answers_;
};

class UdpAssociations : public ::testing::Test {
 protected:
  // The manager's clock is `start` plus `now_s` seconds, so a test moves time by storing a number,
  // with no sleeping. The lifetime is 300 s. The clock captures `this`, so the manager must not
  // outlive the fixture; each test holds it as a local.
  std::unique_ptr<proxy::UdpAssociationManager> make_manager(std::optional<std::size_t> capacity) {
    return std::make_unique<proxy::UdpAssociationManager>(
        context, focus, writer, runtime.executor(), 300s, capacity,
        [this] { return start + std::chrono::seconds(now_s.load()); });
  }

  // These endpoints are mere labels for clients: no socket is bound to them, since the answers end
  // in the recording writer.
  static udp::endpoint client(std::uint16_t port) { return {asio::ip::address_v4::loopback(), port}; }
  Address echo_target() const { return SocketAddress{asio::ip::address_v4::loopback(), echo.port()}; }
  static std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

  runtime::Runtime runtime;
  std::shared_ptr<routing::AppContext> context = make_test_context(2);  // everything goes direct
  std::shared_ptr<proxy::FocusSlot> focus = std::make_shared<proxy::FocusSlot>();
  std::shared_ptr<RecordingWriter> writer = std::make_shared<RecordingWriter>();
  const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  // Atomic because the test thread sets it while the manager may read the clock from the runtime's
  // side.
  std::atomic<int> now_s{0};
  UdpEcho echo;
};

TEST_F(UdpAssociations, CapacityEvictsTheLeastRecentlyUsedAndEndsItsTask) {
  // The delay leaves time to evict the client between its datagram going out and the answer coming
  // back.
  UdpEcho slow_echo(300ms);
  auto manager = make_manager(2);
  const Address slow = SocketAddress{asio::ip::address_v4::loopback(), slow_echo.port()};

  ASSERT_TRUE(manager->send_to(client(1001), echo_target(), bytes("a")));
  ASSERT_TRUE(manager->send_to(client(1002), slow, bytes("b")));
  // Without this wait the eviction could drop "b" before it was sent, and the final check would
  // pass with no late answer having been tested.
  wait_until([&] { return slow_echo.last_sender().port() != 0; });
  ASSERT_NE(slow_echo.last_sender().port(), 0) << "b went out before the eviction";
  ASSERT_TRUE(manager->send_to(client(1001), echo_target(), bytes("a again")));  // 1001 is now the newest
  ASSERT_TRUE(manager->send_to(client(1003), echo_target(), bytes("c")));        // evicts 1002

  EXPECT_TRUE(manager->has(client(1001)));
  EXPECT_FALSE(manager->has(client(1002)));
  EXPECT_TRUE(manager->has(client(1003)));
  EXPECT_EQ(manager->size(), 2u);

  // Two answers, for "a" and "a again", show that the refreshed association went on working
  // through the eviction.
  EXPECT_EQ(writer->wait_for(client(1001), 2).size(), 2u);
  EXPECT_EQ(writer->wait_for(client(1003), 1).size(), 1u);
  // The evicted association's late answer finds nobody to hand it over.
  EXPECT_TRUE(writer->wait_for(client(1002), 1, 800ms).empty());
}

TEST_F(UdpAssociations, IdleAssociationsExpireAndKeepAliveRefreshes) {
  auto manager = make_manager(std::nullopt);
  ASSERT_TRUE(manager->send_to(client(2001), echo_target(), bytes("x")));
  ASSERT_TRUE(manager->send_to(client(2002), echo_target(), bytes("y")));

  // One second short of the lifetime, so both associations stay.
  now_s = 299;
  manager->cleanup_expired();
  EXPECT_EQ(manager->size(), 2u);
  // Restarts the idle time of 2001 at 299, which moves its expiry to 599. 2002 still counts from
  // 0.
  manager->keep_alive(client(2001));

  now_s = 300;  // 2002 has been idle for the whole lifetime
  manager->cleanup_expired();
  EXPECT_TRUE(manager->has(client(2001)));
  EXPECT_FALSE(manager->has(client(2002)));

  // Exactly 300 s after the refresh, so 2001 is due. No clean-up call follows: the send for 2003
  // has to remove it.
  now_s = 599;  // a lookup purges as well as the clean-up
  ASSERT_TRUE(manager->send_to(client(2003), echo_target(), bytes("z")));
  EXPECT_FALSE(manager->has(client(2001)));
  EXPECT_TRUE(manager->has(client(2003)));
}

TEST_F(UdpAssociations, AnswersReportTheClientForKeepAlive) {
  auto manager = make_manager(std::nullopt);
  ASSERT_TRUE(manager->send_to(client(3001), echo_target(), bytes("ping")));
  auto answers = writer->wait_for(client(3001), 1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].source, echo_target());
  EXPECT_EQ(answers[0].payload, bytes("ping"));

  // Within a tick or two the association names its client to the owner.
  std::optional<udp::endpoint> reported;
  // `try_receive` does not wait, so it is repeated until a report is there. A receive that
  // completes with an error leaves `reported` empty and the polling goes on.
  wait_until([&] {
    manager->keepalive_channel().try_receive([&](boost::system::error_code ec, udp::endpoint e) {
      if (!ec) reported = e;
    });
    return reported.has_value();
  });
  ASSERT_TRUE(reported);
  EXPECT_EQ(*reported, client(3001));

  // Counted from its creation at 0, the association would be 400 s idle at the clean-up and gone.
  // The refresh at 250 is what keeps it under 300.
  now_s = 250;
  manager->keep_alive(*reported);
  now_s = 400;  // idle for 150 s since the refresh
  manager->cleanup_expired();
  EXPECT_TRUE(manager->has(client(3001)));
}

TEST_F(UdpAssociations, AnUnresolvableNameLosesOnlyItsDatagram) {
  auto manager = make_manager(std::nullopt);
  // No name servers: the lookup fails and the datagram is dropped; the next one goes out.
  ASSERT_TRUE(manager->send_to(client(5001), DomainName{"nowhere.invalid", echo.port()}, bytes("lost")));
  // Both sends succeed because success means the datagram was accepted for the association; the
  // failed lookup comes later and is not reported here.
  ASSERT_TRUE(manager->send_to(client(5001), echo_target(), bytes("kept")));
  auto answers = writer->wait_for(client(5001), 1);
  ASSERT_EQ(answers.size(), 1u);
  // Had "lost" been delivered too, two answers could arrive, so the payload is checked as well as
  // the count.
  EXPECT_EQ(answers[0].payload, bytes("kept"));
}

TEST_F(UdpAssociations, ABusyAssociationQueuesAtMost256) {
  // A SOCKS5 server that accepts and never answers keeps the proxied path opening.
  asio::io_context io;
  // The blocking `accept` below needs no running `io`, and nothing in the test reads from the
  // connection or writes to it.
  asio::ip::tcp::acceptor silent(io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  focus->store(std::make_shared<const proxy::FocusOutbound>(proxy::FocusOutbound{
      "silent",
      outbound::Socks5Config{SocketAddress{asio::ip::address_v4::loopback(), silent.local_endpoint().port()}}}));
  context->control->proxy_mode = 0;  // everything through the focus outbound
  auto manager = make_manager(std::nullopt);

  ASSERT_TRUE(manager->send_to(client(4001), echo_target(), bytes("first")));
  // Accepting proves that the task has taken "first" off the queue. Otherwise it might still fill
  // a place and the count below could be 255. The socket must stay open, as closing it would end
  // the wait and let the queue move.
  asio::ip::tcp::socket opening = silent.accept();  // the task took the first and waits here
  int queued = 0, refused = 0;
  // 300 sends against 256 places leave 44 refusals. A full queue refuses the new datagram at once,
  // without blocking the sender.
  for (int i = 0; i < 300; ++i) {
    auto sent = manager->send_to(client(4001), echo_target(), bytes("more"));
    if (sent) {
      ++queued;
    } else {
      ++refused;
      EXPECT_EQ(sent.error().text(), "udp relay channel full");
    }
  }
  EXPECT_EQ(queued, 256);
  EXPECT_EQ(refused, 44);
  manager.reset();  // ends the stuck association
}

TEST(Socks5UdpWriter, WritesTheSourceInSocks5Form) {
  asio::io_context io;
  auto relay = std::make_shared<udp::socket>(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
  udp::socket client(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
  socks::Socks5UdpWriter writer(relay);
  struct Case {
    Address source;
    std::vector<std::uint8_t> head;
  };
  // Each head starts with two reserved zeros and fragment 0. The IPv4-mapped address must come out
  // as type 1 with four bytes, not as type 4 with sixteen. The name carries its length, 11, and
  // port 443 is 0x01BB, written as 1, 0xBB.
  const Case cases[] = {
      {SocketAddress{asio::ip::make_address("::ffff:192.0.2.7"), 53}, {0, 0, 0, 1, 192, 0, 2, 7, 0, 53}},
      {SocketAddress{asio::ip::make_address("2001:db8::1"), 53},
       {0, 0, 0, 4, 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 53}},
      {DomainName{"example.org", 443},
       {0, 0, 0, 3, 11, 'e', 'x', 'a', 'm', 'p', 'l', 'e', '.', 'o', 'r', 'g', 1, 0xBB}},
  };
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> payload{'h', 'i'};
    auto sent = run_sync(writer.send_to(client.local_endpoint(), c.source, payload));
    ASSERT_TRUE(sent);
    // Head and payload are joined so that the whole datagram is compared, which also catches stray
    // bytes between or after them.
    auto expected = c.head;
    expected.insert(expected.end(), payload.begin(), payload.end());
    EXPECT_EQ(receive_within(client), expected) << to_string(c.source);
  }
}

}  // namespace
}  // namespace kelvra::test
