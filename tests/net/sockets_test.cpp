/*
 * Exercises connecting, listening, serving and the descriptor limit on real loopback sockets,
 * reading options back from the kernel to see that they took effect. The fixture tests run client
 * and listener on one io_context; a connect can finish before anything accepts it, because the
 * kernel queues the handshake. The serving tests run the accept loop on a Runtime while the test
 * thread acts as a blocking client, so handlers report through a mutex, a promise or an atomic.
 * Tests that lower the process-wide descriptor limit put it back afterwards.
 */
#include <gtest/gtest.h>

#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "core/net/tcp_connect.hpp"
#include "core/net/tcp_listener.hpp"
#include "core/net/udp_socket.hpp"
#include "core/runtime/connection_placement.hpp"
#include "core/runtime/runtime.hpp"
#include "core/runtime/task.hpp"
#include "platform/descriptor_limit.hpp"
#include "tests/support/fixed_resolver.hpp"
#include "tests/support/io_test.hpp"

namespace kelvra {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using test::FixedResolver;
using test::Ips;
using test::ips;

// Reads one integer socket option. The value starts at -1, so a failed getsockopt cannot pass for
// one of the values the tests expect.
int int_option(int fd, int level, int name) {
  int value = -1;
  socklen_t len = sizeof value;
  getsockopt(fd, level, name, &value, &len);
  return value;
}

class Sockets : public ::testing::Test {
 protected:
  // A listener on a free loopback port that accepts (and keeps) connections.
  tcp::endpoint start_listener(const net::AcceptOpts& options = {}) {
    // Port 0 lets the kernel choose a free port; callers must use the returned endpoint to learn
    // which one.
    auto bound = net::bind_tcp_listener(io.get_executor(), options, {asio::ip::make_address("127.0.0.1"), 0});
    EXPECT_TRUE(bound);
    listener.emplace(std::move(*bound));
    return listener->acceptor.local_endpoint();
  }

  // Declared before the listener so that it is destroyed after it: the acceptor must not outlive
  // its io_context.
  asio::io_context io;
  // Optional so that a test can close the listener early with reset() and bind the port again.
  std::optional<net::TcpListener> listener;
};

TEST_F(Sockets, ConnectByNamePrefersTheFirstIpv4AddressAndFallsBackToBare) {
  const auto endpoint = start_listener();
  auto failing = std::make_shared<FixedResolver>(fail(io_other("servfail")));
  auto v6_first = std::make_shared<FixedResolver>(ips({"::1", "127.0.0.1", "127.0.0.2"}));
  test::run_io_test(io, [&]() -> asio::awaitable<void> {
    // The first resolver is the secure one and the second the bare one, which is asked when the
    // first gives nothing usable.
    const net::DnsContext dns{failing, v6_first};
    // The resolvers supply only addresses; the port comes from the origin, so it has to be the
    // listener's.
    const Address origin = DomainName{std::string("origin.test"), endpoint.port()};
    auto socket = co_await net::connect_by_name(dns, origin, net::ConnectOpts{});
    CO_ASSERT_OK(socket);
    EXPECT_EQ(socket->remote_endpoint().address().to_string(), std::string("127.0.0.1"));
    EXPECT_EQ(failing->calls(), 1);

    // A secure answer without any address counts as no answer.
    auto empty = std::make_shared<FixedResolver>(Ips{});
    const net::DnsContext empty_secure{empty, v6_first};
    auto fallback = co_await net::connect_by_name(empty_secure, origin, net::ConnectOpts{});
    CO_ASSERT_OK(fallback);
    // One bare lookup for each of the two connects, so neither the first answer nor its failure
    // was reused or retried.
    EXPECT_EQ(v6_first->calls(), 2);
  }());
}

TEST_F(Sockets, ConnectByNameFailures) {
  auto empty = std::make_shared<FixedResolver>(Ips{});
  auto failing = std::make_shared<FixedResolver>(fail(io_other("servfail")));
  // Binds a free port and lets the acceptor close it on return, which leaves a port number that
  // nothing listens on.
  const auto closed_port = [] {
    asio::io_context scratch;
    tcp::acceptor a(scratch, {asio::ip::make_address("127.0.0.1"), 0});
    return a.local_endpoint().port();
  }();
  const net::ConnectOpts no_options;
  auto two_addresses = std::make_shared<FixedResolver>(ips({"127.0.0.1", "127.0.0.2"}));
  test::run_io_test(io, [&]() -> asio::awaitable<void> {
    // An empty secure answer sends the name to the bare resolver as a failure does.
    const net::DnsContext empty_secure{empty, failing};
    // Port 1 is never dialled, since the lookup fails before there is an address.
    const Address a = DomainName{std::string("a.test"), 1};
    auto none = co_await net::connect_by_name(empty_secure, a, no_options);
    // Only the bare resolver can produce "servfail" here, so the text proves that the empty secure
    // answer led to a second lookup.
    EXPECT_EQ(none.error().text(), std::string("[DNS] bare resolve a.test failed,err:servfail"));
    EXPECT_EQ(failing->calls(), 1);

    // Both answers empty: no address to connect.
    const net::DnsContext both_empty{empty, empty};
    auto nothing = co_await net::connect_by_name(both_empty, a, no_options);
    EXPECT_EQ(nothing.error().text(), std::string("[DNS]look up a.test failed,no found ip"));

    const net::DnsContext both_failing{failing, failing};
    const Address b = DomainName{std::string("b.test"), 1};
    auto bare = co_await net::connect_by_name(both_failing, b, no_options);
    // Both lookups fail with the same cause, so the "bare resolve" prefix is what shows that the
    // last failure is the one reported.
    EXPECT_EQ(bare.error().text(), std::string("[DNS] bare resolve b.test failed,err:servfail"));

    // Only one address is tried, and a refusal comes back as the system's error.
    const net::DnsContext bare_only{nullptr, two_addresses};
    const Address c = DomainName{std::string("c.test"), closed_port};
    auto refused = co_await net::connect_by_name(bare_only, c, no_options);
    CO_ASSERT(!(refused));
    EXPECT_TRUE(refused.error().is(IoErrorKind::ConnectionRefused)) << refused.error().text();
  }());
}

TEST_F(Sockets, InterfacePinning) {
  asio::io_context scratch;
  tcp::socket socket(scratch, tcp::v4());
  const int fd = socket.native_handle();
  // Index 0 never names an interface, and 999999 stands for an index that no interface has; each
  // gets its own text. Both are rejected without root, so they are checked before the skip.
  EXPECT_EQ(net::bind_socket_to_interface(fd, 0).error().text(), std::string("invalid interface name"));
  EXPECT_EQ(net::bind_socket_to_interface(fd, 999999).error().text(), std::string("invalid interface luid"));
  if (geteuid() != 0) GTEST_SKIP() << "pinning a socket needs root";

  const unsigned lo = if_nametoindex("lo");
  ASSERT_TRUE(net::bind_socket_to_interface(fd, lo));
  char name[IF_NAMESIZE] = {};
  socklen_t len = sizeof name;
  // Asks the kernel for the bound device, so the check does not rest on the return value alone.
  getsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, name, &len);
  EXPECT_STREQ(name, "lo");

  // A loopback destination stays reachable with an interface set: it is never pinned.
  const auto endpoint = start_listener();
  // 0 is not a valid index, so it also serves as the mark for no other interface found.
  unsigned other = 0;
  if (auto* names = if_nameindex()) {
    // The array from if_nameindex ends with an entry whose index is 0, and must be released with
    // if_freenameindex even when the loop stops early.
    for (auto* it = names; it->if_index != 0; ++it)
      if (it->if_index != lo) {
        other = it->if_index;
        break;
      }
    if_freenameindex(names);
  }
  if (other == 0) GTEST_SKIP() << "no interface besides lo";
  test::run_io_test(io, [&]() -> asio::awaitable<void> {
    net::ConnectOpts pinned;
    pinned.interface_index = other;
    auto connected = co_await net::connect_tcp_with_options(endpoint, pinned);
    CO_ASSERT_OK(connected);
    char bound[IF_NAMESIZE] = {};
    socklen_t blen = sizeof bound;
    getsockopt(connected->native_handle(), SOL_SOCKET, SO_BINDTODEVICE, bound, &blen);
    // For a socket bound to no device the kernel reports a zero length and leaves the zeroed
    // buffer alone, so an empty string means not pinned.
    EXPECT_STREQ(bound, "");
  }());
}

TEST_F(Sockets, AcceptedConnectionsGetTheListenerOptions) {
  net::AcceptOpts options;
  // Only keepalive is set; nodelay keeps its default so that the accepted socket can be seen to
  // have it off.
  options.keepalive = std::chrono::seconds(15);
  const auto endpoint = start_listener(options);
  test::run_io_test(io, [&]() -> asio::awaitable<void> {
    net::ConnectOpts client;
    client.nodelay = true;
    // The client is connected as soon as the kernel has queued it, so this await finishes before
    // the accept below is started.
    auto connected = co_await net::connect_tcp_with_options(endpoint, client);
    CO_ASSERT(connected);
    EXPECT_EQ(int_option(connected->native_handle(), IPPROTO_TCP, TCP_NODELAY), 1);

    auto accepted = co_await net::accept_with_options(*listener);
    CO_ASSERT(accepted);
    const int fd = accepted->first.native_handle();
    // Socket options belong to one end of a connection: the client's nodelay does not show on the
    // accepted side.
    EXPECT_EQ(int_option(fd, IPPROTO_TCP, TCP_NODELAY), 0);
    EXPECT_EQ(int_option(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(int_option(fd, IPPROTO_TCP, TCP_KEEPIDLE), 15);
    // The single keepalive value of 15 seconds sets both the idle time before the first probe and
    // the gap between probes.
    EXPECT_EQ(int_option(fd, IPPROTO_TCP, TCP_KEEPINTVL), 15);
    // The second half of the accepted pair is the peer's address, which is the client's own local
    // endpoint.
    EXPECT_EQ(accepted->second, connected->local_endpoint());
  }());
}

TEST_F(Sockets, ListenersRebindTheirPortAndUdpSocketsBind) {
  const auto endpoint = start_listener();
  test::run_io_test(io, [&]() -> asio::awaitable<void> {
    // Leave a connection behind so the port has state, then rebind it.
    auto connected = co_await net::connect_tcp_with_options(endpoint, net::ConnectOpts{});
    CO_ASSERT(connected);
    auto accepted = co_await net::accept_with_options(*listener);
    CO_ASSERT(accepted);
    // The server side closes first while the client stays open, so the lingering connection state
    // belongs to the listening port.
    accepted->first.close();
    // The old listener has to be gone before the rebind: on Linux SO_REUSEADDR gets past leftover
    // connections but not past another listening socket.
    listener.reset();
    auto again = net::bind_tcp_listener(io.get_executor(), {}, endpoint);
    EXPECT_TRUE(again) << (again ? "" : again.error().text());
    EXPECT_EQ(int_option(again->acceptor.native_handle(), SOL_SOCKET, SO_REUSEADDR), 1);

    auto udp = net::bind_udp_listener(io.get_executor(), {}, {asio::ip::make_address("127.0.0.1"), 0});
    CO_ASSERT(udp);
    // IP_PMTUDISC_DO sets the don't-fragment bit, so a datagram larger than the path MTU is
    // refused rather than split.
    EXPECT_EQ(int_option(udp->native_handle(), IPPROTO_IP, IP_MTU_DISCOVER), IP_PMTUDISC_DO);
    // A UDP socket must keep its port to itself; with address reuse set on both sockets, Linux
    // would let this second bind succeed.
    auto taken = net::bind_udp_listener(io.get_executor(), {}, udp->local_endpoint());
    EXPECT_FALSE(taken);
    co_return;
  }());
}

// Connections gather on one worker while it has room and spread over the others once it
// has its share; the address stays the listener's alone: another listener cannot bind it
// while connections are served, and can once serving has stopped.
TEST(ServeConnections, ConnectionsGatherOnOneWorkerUntilItHasItsShare) {
  runtime::Runtime runtime;
  auto bound = net::bind_tcp_listener(runtime.executor(), {}, {asio::ip::make_address("127.0.0.1"), 0});
  ASSERT_TRUE(bound);
  const tcp::endpoint endpoint = bound->acceptor.local_endpoint();

  std::mutex mutex;
  // Connections answered per worker thread; the number of keys is the number of workers that have
  // served something. Workers write it while the test thread reads it, hence the mutex.
  std::map<std::thread::id, int> served_on;
  // Answers one byte, then holds the connection until the client closes it.
  auto answer = [&](tcp::socket socket, tcp::endpoint) -> asio::awaitable<Status> {
    {
      // The inner block releases the lock before the first co_await, so no worker holds it while
      // its coroutine is suspended.
      std::lock_guard lock(mutex);
      ++served_on[std::this_thread::get_id()];
    }
    boost::system::error_code ec;
    // The reply goes out after the count is updated, so a client that has read its byte knows its
    // connection is already in served_on.
    co_await asio::async_write(socket, asio::buffer("k", 1), asio::redirect_error(asio::use_awaitable, ec));
    char rest = 0;
    co_await socket.async_read_some(asio::buffer(&rest, 1), asio::redirect_error(asio::use_awaitable, ec));
    co_return Status{};
  };
  // The listener moves into the serving task, which is why its endpoint was copied out beforehand.
  runtime::TaskHandle serving = runtime::spawn(runtime.executor(), net::serve_connections(std::move(*bound), answer));

  asio::io_context client_context;
  auto connect_and_read = [&](tcp::socket& client, int i) {
    boost::system::error_code ec;
    client.connect(endpoint, ec);
    ASSERT_FALSE(ec) << ec.message();
    char reply = 0;
    // A successful connect only proves that the kernel queued the connection; the byte proves that
    // a handler ran.
    asio::read(client, asio::buffer(&reply, 1), ec);
    ASSERT_FALSE(ec) << "connection " << i << ": " << ec.message();
  };
  auto served_threads = [&] {
    std::lock_guard lock(mutex);
    return served_on.size();
  };
  // One after another: each ends before the next comes, and all of them find the first
  // worker with room.
  for (int i = 0; i < 16; ++i) {
    tcp::socket client(client_context);
    connect_and_read(client, i);
  }
  EXPECT_EQ(served_threads(), 1u);

  // Held open together: the first worker takes its share, the rest go further.
  const int held = static_cast<int>(runtime::ConnectionPlacement::kShare) + 8;
  std::vector<tcp::socket> clients;
  for (int i = 0; i < held; ++i) {
    clients.emplace_back(client_context);
    connect_and_read(clients.back(), i);
  }
  EXPECT_GT(served_threads(), 1u);
  // Closing the clients ends the read each handler is waiting in.
  clients.clear();

  asio::io_context other;
  // Uses a separate io_context, so only the address being in use can make this bind fail.
  EXPECT_FALSE(net::bind_tcp_listener(other.get_executor(), {}, endpoint));

  serving.abort();
  // abort() does not show when the task has ended, and the handle can only be awaited from a
  // coroutine. A second task waits for it and signals the promise, which this thread can wait on
  // with a limit.
  std::promise<void> ended;
  runtime::spawn(runtime.executor(),
                 [](runtime::TaskHandle task, std::promise<void>& done) -> asio::awaitable<void> {
                   co_await task.wait();
                   done.set_value();
                 }(std::move(serving), ended))
      .detach();
  ASSERT_EQ(ended.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(net::bind_tcp_listener(other.get_executor(), {}, endpoint));
}

}  // namespace
}  // namespace kelvra

namespace kelvra {
namespace {

// Every connection the serving loop hands out carries the listener's options.
TEST(ServeConnections, AcceptedSocketsGetTheListenerOptions) {
  runtime::Runtime runtime;
  net::AcceptOpts options;
  options.keepalive = std::chrono::seconds(15);
  options.nodelay = true;
  auto bound = net::bind_tcp_listener(runtime.executor(), options, {asio::ip::make_address("127.0.0.1"), 0});
  ASSERT_TRUE(bound);
  const tcp::endpoint endpoint = bound->acceptor.local_endpoint();
  // Fulfilled by the handler, so exactly one client may connect: a second set_value would throw.
  std::promise<std::array<int, 4>> seen;
  auto inspect = [&](tcp::socket socket, tcp::endpoint) -> asio::awaitable<Status> {
    const int fd = socket.native_handle();
    // The order is nodelay, keepalive on, idle seconds, interval seconds, matching the array
    // expected below.
    seen.set_value({int_option(fd, IPPROTO_TCP, TCP_NODELAY), int_option(fd, SOL_SOCKET, SO_KEEPALIVE),
                    int_option(fd, IPPROTO_TCP, TCP_KEEPIDLE), int_option(fd, IPPROTO_TCP, TCP_KEEPINTVL)});
    co_return Status{};
  };
  runtime::TaskHandle serving = runtime::spawn(runtime.executor(), net::serve_connections(std::move(*bound), inspect));
  asio::io_context client_context;
  tcp::socket client(client_context);
  client.connect(endpoint);
  auto options_seen = seen.get_future();
  ASSERT_EQ(options_seen.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // The parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(options_seen.get(), (std::array<int, 4>{1, 1, 15, 15}));
}

// With every descriptor taken, a waiting connection stays queued while the loop pauses
// (it does not spin on the failing accept) and is served once descriptors are free.
TEST(ServeConnections, OutOfDescriptorsPausesAndThenServes) {
  runtime::Runtime runtime;
  auto bound = net::bind_tcp_listener(runtime.executor(), {}, {asio::ip::make_address("127.0.0.1"), 0});
  ASSERT_TRUE(bound);
  const tcp::endpoint endpoint = bound->acceptor.local_endpoint();
  // Atomic because a worker thread increments it while the test thread reads it.
  std::atomic<int> served = 0;
  auto answer = [&](tcp::socket socket, tcp::endpoint) -> asio::awaitable<Status> {
    ++served;
    boost::system::error_code ec;
    co_await asio::async_write(socket, asio::buffer("k", 1), asio::redirect_error(asio::use_awaitable, ec));
    co_return Status{};
  };
  runtime::TaskHandle serving = runtime::spawn(runtime.executor(), net::serve_connections(std::move(*bound), answer));
  asio::io_context client_context;
  char reply = 0;
  boost::system::error_code ec;
  {
    tcp::socket first(client_context);  // the loop runs, and has served once
    first.connect(endpoint);
    asio::read(first, asio::buffer(&reply, 1), ec);
    ASSERT_FALSE(ec) << ec.message();
  }
  tcp::socket client(client_context);
  // The descriptor is taken now, since none can be opened later; connect itself needs no new one.
  client.open(tcp::v4());

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  // Only the soft limit is lowered, so it can be raised again without privileges, and few
  // descriptors are needed to reach it.
  low.rlim_cur = 256;
  std::vector<int> filler;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  // Duplicates the client until dup fails, which fills every free number below 256: with 20 in use
  // it takes 236 copies.
  for (int fd; (fd = ::dup(client.native_handle())) >= 0;) filler.push_back(fd);
  client.connect(endpoint);  // completes in the kernel's queue, not yet accepted

  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  // Long enough to tell the cases apart: a spinning loop would burn close to 1,500,000
  // microseconds of CPU, against the bound of 300,000.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  getrusage(RUSAGE_SELF, &after);
  // User plus system time of the whole process in microseconds; a failing accept costs mostly
  // system time, so both count.
  const auto cpu_us = [](const rusage& r) {
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000000L + r.ru_utime.tv_usec + r.ru_stime.tv_usec;
  };
  EXPECT_EQ(served, 1);
  // Descriptors and limit are given back before the CPU check, and this is also what lets the loop
  // accept the waiting client.
  for (int fd : filler) ::close(fd);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_LT(cpu_us(after) - cpu_us(before), 300000L) << "the accept loop spun while out of descriptors";

  asio::read(client, asio::buffer(&reply, 1), ec);  // within the next pause
  EXPECT_FALSE(ec) << ec.message();
  // The handler counts before it writes, so once the byte has been read the second connection is
  // included.
  EXPECT_EQ(served, 2);
}

TEST(DescriptorLimit, SoftLimitIsRaisedToTheHardOne) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // With a hard limit of 256 or less, a soft limit of 256 would be either already at the maximum
  // or refused.
  if (saved.rlim_max <= 256) GTEST_SKIP() << "hard limit too low to lower the soft one";
  rlimit low = saved;
  low.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  auto raised = platform::raise_descriptor_limit();
  rlimit now{};
  getrlimit(RLIMIT_NOFILE, &now);
  // Restored before the assertions, since a failing ASSERT leaves the test and would keep the
  // changed limit for later ones.
  setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_TRUE(raised) << raised.error();
  // Checks both the value reported by the call and the one the kernel now holds.
  EXPECT_EQ(*raised, saved.rlim_max);
  EXPECT_EQ(now.rlim_cur, saved.rlim_max);
}

}  // namespace
}  // namespace kelvra
