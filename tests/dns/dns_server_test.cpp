/*
 * Drives a running DNS server as a real client would, over loopback UDP and TCP. The server runs
 * on its own thread with its own io_context, and the tests talk to it from theirs, so what they
 * assert is read from its answers or its sockets. Most tests use a fake-address resolver that
 * hands out 198.18.0.x in order of first question, which makes exact addresses predictable. The
 * limit test instead uses a direct resolver whose name server never replies, to keep questions in
 * flight. Stopping is posted to the server's thread, and destroying the fixture waits for that
 * thread.
 */
#include "core/inbound/dns/server.hpp"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstring>
#include <map>
#include <set>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "core/common/bytes.hpp"
#include "core/common/timeout.hpp"
#include "core/dns/build_resolver.hpp"
#include "core/dns/message_codec.hpp"
#include "core/inbound/dns/build_dns_resolver.hpp"
#include "core/routing/fake_dns.hpp"
#include "core/runtime/task.hpp"
#include "tests/dns/queries.hpp"
#include "tests/dns/unbound_peer.hpp"

namespace kelvra::dns {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;
using A4 = std::array<std::uint8_t, 4>;

// Dereferences the encoder's result unchecked, so callers must pass a name that can be encoded.
// The bytes carry no TCP length prefix; the TCP tests add it themselves.
Bytes query_bytes(std::string_view name, std::uint16_t id, RecordType type = RecordType::A) {
  return *encode_message(test::recursive_query(name, id, type));
}

std::shared_ptr<const DnsResolver> fake_dns_resolver() {
  auto resolver = std::make_shared<DnsResolver>();
  resolver->strategy = DnsStrategy::FakeDns;
  resolver->direct = build_resolver({});
  resolver->fake = fake_dns_addresses(*routing::FakeDns::create());
  return resolver;
}

// A server on a free loopback port (UDP and TCP) on its own thread.
class ServerThread {
 public:
  // Sockets are bound and listening before the constructor returns, so port() is valid at once,
  // and whatever a client sends early waits in the kernel until the server reads it.
  explicit ServerThread(std::shared_ptr<const DnsResolver> resolver,
                        std::size_t max_in_flight = kMaxDnsQuestionsInFlight, net::AcceptOpts accept = {}) {
    DnsServer server;
    server.max_questions_in_flight = max_in_flight;
    // The TCP port of the UDP socket's number may be taken (a busy machine's outgoing
    // connections use the same range): try other numbers until both are free.
    for (int attempt = 0; attempt < 50 && !server.tcp; ++attempt) {
      // Port 0 lets the system choose the number. On a retry the new socket is bound before the
      // assignment releases the old one, so the number that just failed cannot be chosen again
      // straight away.
      server.udp = std::make_shared<udp::socket>(io_, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
      port_ = server.udp->local_endpoint().port();
      tcp::acceptor acceptor(io_);
      boost::system::error_code ec;
      const tcp::endpoint at(asio::ip::make_address("127.0.0.1"), port_);
      acceptor.open(at.protocol(), ec);
      // Each step runs only if the one before succeeded. Any error leaves server.tcp empty, which
      // is what sends the loop round with another number.
      if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
      if (!ec) acceptor.bind(at, ec);
      if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
      if (!ec) server.tcp.emplace(net::TcpListener{std::move(acceptor), accept});
    }
    server.resolver = std::move(resolver);
    // The server is queued before the thread starts: run() returns as soon as it finds no work,
    // and task_ must be written before another thread can touch it.
    task_ = runtime::spawn(io_.get_executor(), run_dns_server(std::move(server)));
    thread_ = std::thread([this] { io_.run(); });
  }
  // The join has to come after stop(), as run() does not return while the server still has work,
  // and before the members go, since destroying a joinable std::thread terminates the process.
  ~ServerThread() {
    stop();
    thread_.join();
  }
  // Stops the server (as an engine run's stop does); its thread ends once nothing runs.
  void stop() {
    // Posted rather than done here, because task_ belongs to the server's thread once that runs.
    // Replacing the handle with an empty one drops the running task. Calling it twice is harmless:
    // the second assignment replaces an empty handle, or never runs if the context has already
    // finished. It returns before the server has stopped.
    asio::post(io_, [this] { task_ = runtime::TaskHandle(); });
  }
  [[nodiscard]] std::uint16_t port() const { return port_; }

 private:
  // Declared first so that it is destroyed last, after the task handle that refers to work on it.
  asio::io_context io_;
  std::uint16_t port_ = 0;
  runtime::TaskHandle task_;
  std::thread thread_;
};

// Blocking client helpers with a time limit, run on the test's own context.
struct Client {
  asio::io_context io;
  // Declared after io, which it is built on. The bound port is also the address answers come back
  // to, so each Client is a separate sender to the server.
  udp::socket socket{io, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};

  void send(std::uint16_t port, const Bytes& datagram) {
    socket.send_to(asio::buffer(datagram), udp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  }
  // Gives nothing on a timeout, a socket error or a datagram that does not decode; the caller
  // cannot tell these apart. The coroutine uses this function's locals by reference, which holds
  // because run() returns only once the coroutine has ended.
  std::optional<Message> receive(std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
    // Larger than any UDP datagram, so an answer is never cut short.
    Bytes buf(65536);
    std::optional<Message> out;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          auto n = co_await with_timeout(limit, [&]() -> asio::awaitable<Result<std::size_t>> {
            auto [ec, got] = co_await socket.async_receive(asio::buffer(buf), asio::as_tuple(asio::use_awaitable));
            if (ec) co_return fail(io_error_from(ec));
            co_return got;
          }());
          if (n)
            if (auto m = decode_message({buf.data(), *n})) out = std::move(*m);
        },
        asio::detached);
    // A previous run() left the context stopped when it ran out of work. Without the restart, a
    // second receive() would return at once with nothing.
    io.restart();
    io.run();
    return out;
  }
};

TEST(DnsServerUdp, AnswersEachQueryToItsSenderAndIgnoresGarbage) {
  ServerThread server(fake_dns_resolver());
  Client client;
  client.send(server.port(), {0x13, 0x37, 0x00});  // three bytes: no DNS message
  auto response = query_bytes("loop.test", 0x4321);
  // The top bit of the third header byte marks a message as a response. Answering one could set
  // two servers replying to each other without end.
  response[2] |= 0x80;  // a response is never answered
  client.send(server.port(), response);
  client.send(server.port(), query_bytes("one.test", 0x1234));
  auto first = client.receive();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->header.id, 0x1234);
  EXPECT_EQ(std::get<A4>(first->answers.at(0).data), (A4{198, 18, 0, 1}));

  client.send(server.port(), query_bytes("two.test", 1));
  client.send(server.port(), query_bytes("three.test", 2));
  // A set, since two questions in flight at once may be answered in either order.
  std::set<std::uint16_t> ids;
  for (int i = 0; i < 2; ++i)
    if (auto m = client.receive()) ids.insert(m->header.id);
  EXPECT_EQ(ids, (std::set<std::uint16_t>{1, 2}));
}

TEST(DnsServerUdp, BurstsFromSeveralClientsEachGetTheirOwnAnswers) {
  ServerThread server(fake_dns_resolver());
  constexpr std::size_t kClients = 4;
  constexpr std::size_t kPerClient = 60;  // several receive batches each, queued before the server reads
  std::array<Client, kClients> clients;
  // The inner loop runs over clients, so neighbouring datagrams in the server's queue come from
  // different senders. An ID holds both numbers: client 3 asking name 59 sends 3059, which splits
  // back into 3059 / 1000 = 3 and 3059 % 1000 = 59.
  for (std::size_t i = 0; i < kPerClient; ++i)
    for (std::size_t c = 0; c < kClients; ++c)
      clients[c].send(server.port(),
                      query_bytes("n" + std::to_string(i) + ".burst.test", static_cast<std::uint16_t>(c * 1000 + i)));
  // Shared by all clients and keyed by name number. The first answer for a name records its
  // address, and later answers for it are compared with that one.
  std::map<std::uint16_t, A4> addresses_by_name;
  for (std::size_t c = 0; c < kClients; ++c) {
    std::set<std::uint16_t> ids;
    for (std::size_t i = 0; i < kPerClient; ++i) {
      auto answer = clients[c].receive();
      ASSERT_TRUE(answer) << "client " << c << " got " << ids.size() << " answers";
      const std::uint16_t id = answer->header.id;
      ASSERT_EQ(id / 1000u, c) << "an answer went to another client";
      ids.insert(id);
      ASSERT_EQ(answer->questions.at(0).name.to_key(), "n" + std::to_string(id % 1000) + ".burst.test");
      const auto address = std::get<A4>(answer->answers.at(0).data);
      // Every client asking a name gets the one address bound to it.
      auto [known, fresh] = addresses_by_name.emplace(static_cast<std::uint16_t>(id % 1000), address);
      EXPECT_EQ(known->second, address);
    }
    // A repeated answer would take the place of a missing one in the count of receives, but not in
    // the set of IDs.
    EXPECT_EQ(ids.size(), kPerClient);
  }
  // 240 questions were asked about 60 names, so 60 entries are expected.
  EXPECT_EQ(addresses_by_name.size(), kPerClient);
}

// Reads one length-prefixed answer, or nothing when the server closed.
std::optional<Message> read_frame(tcp::socket& s) {
  std::array<std::uint8_t, 2> len{};
  boost::system::error_code ec;
  asio::read(s, asio::buffer(len), ec);
  if (ec) return std::nullopt;
  // The length is sent high byte first: {1, 2} means 1 * 256 + 2 = 258 bytes.
  Bytes body(static_cast<std::size_t>(len[0] << 8 | len[1]));
  asio::read(s, asio::buffer(body), ec);
  if (ec) return std::nullopt;
  auto m = decode_message(body);
  return m ? std::optional(std::move(*m)) : std::nullopt;
}

TEST(DnsServerTcp, AnswersFramesInOrderAndClosesOnBadFrames) {
  ServerThread server(fake_dns_resolver());
  asio::io_context io;
  tcp::endpoint at(asio::ip::make_address("127.0.0.1"), server.port());

  tcp::socket pipelined(io);
  pipelined.connect(at);
  Bytes both;
  for (auto [name, id] : {std::pair{"a.test", 10}, std::pair{"b.test", 11}}) {
    auto q = query_bytes(name, static_cast<std::uint16_t>(id));
    both.push_back(static_cast<std::uint8_t>(q.size() >> 8));
    both.push_back(static_cast<std::uint8_t>(q.size()));
    both.insert(both.end(), q.begin(), q.end());
  }
  // Both frames go out in one write, so the server has to find the boundary between them by the
  // length prefix and keep their order in its answers.
  asio::write(pipelined, asio::buffer(both));
  auto a = read_frame(pipelined);
  auto b = read_frame(pipelined);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->header.id, 10);
  EXPECT_EQ(b->header.id, 11);

  tcp::socket half_length(io);
  half_length.connect(at);
  // Sends one of the two length bytes and then closes, so the server's read ends inside the
  // prefix. Nothing is asserted here; the last question of this test shows that the server carried
  // on.
  asio::write(half_length, asio::buffer(Bytes{0}));
  half_length.close();

  tcp::socket empty_message(io);
  empty_message.connect(at);
  asio::write(empty_message, asio::buffer(Bytes{0, 0}));
  EXPECT_FALSE(read_frame(empty_message));  // closed without an answer

  // The server is unaffected.
  auto q = query_bytes("c.test", 12);
  // A high byte of zero is enough because the query is shorter than 256 bytes. The other
  // single-question frames in these tests rely on the same thing.
  Bytes frame = {0, static_cast<std::uint8_t>(q.size())};
  frame.insert(frame.end(), q.begin(), q.end());
  // Uses the first connection again, which shows both that it stayed open after its two answers
  // and that the bad frames on other connections did not disturb it.
  asio::write(pipelined, asio::buffer(frame));
  auto c = read_frame(pipelined);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->header.id, 12);
}

// A name server that takes questions and never answers.
struct SilentNameServer {
  asio::io_context io;
  udp::socket socket{io, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  std::string text() const { return "127.0.0.1:" + std::to_string(socket.local_endpoint().port()); }
};

// One attempt of 2500 ms keeps a question in flight for that long. This must stay above the two
// seconds the limit test allows, or a timed-out question could pass for a refused one.
std::shared_ptr<const DnsResolver> direct_resolver(const std::string& name_server) {
  auto resolver = std::make_shared<DnsResolver>();
  resolver->strategy = DnsStrategy::Direct;
  DnsClientOptions options;
  options.timeout = std::chrono::milliseconds(2500);  // long enough for the test, short for its end
  options.attempts = 1;
  resolver->direct = build_resolver({name_server}, plain_socket_provider(), options);
  return resolver;
}

// With the name server silent, the questions beyond the limit are answered at once with
// SERVFAIL, over UDP and over TCP; those within it wait for the name server.
TEST(DnsServerLimit, QuestionsBeyondTheLimitGetServfailAtOnce) {
  SilentNameServer silent;
  constexpr std::size_t kLimit = 4;
  ServerThread server(direct_resolver(silent.text()), kLimit);
  Client client;
  constexpr int kQuestions = 20;
  for (int i = 0; i < kQuestions; ++i)
    client.send(server.port(), query_bytes("q" + std::to_string(i) + ".test", static_cast<std::uint16_t>(100 + i)));
  std::set<std::uint16_t> refused;
  const auto start = std::chrono::steady_clock::now();
  // With 20 questions and a limit of 4, 16 distinct IDs must come back refused. The set keeps a
  // repeated answer from counting twice.
  while (refused.size() < kQuestions - kLimit) {
    auto answer = client.receive(std::chrono::milliseconds(1500));
    ASSERT_TRUE(answer) << "only " << refused.size() << " questions answered at once";
    EXPECT_EQ(answer->header.rcode, static_cast<std::uint8_t>(ResponseCode::ServFail));
    refused.insert(answer->header.id);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_FALSE(refused.contains(100));  // the first ones hold the places

  // Over TCP too, on a connection of its own.
  asio::io_context io;
  tcp::socket stream(io);
  stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port()));
  auto q = query_bytes("tcp.test", 7);
  Bytes frame = {0, static_cast<std::uint8_t>(q.size())};
  frame.insert(frame.end(), q.begin(), q.end());
  // The UDP questions still hold all four places, so this one is refused only if both transports
  // share one limit. It has to be sent before the name server timeout frees those places.
  asio::write(stream, asio::buffer(frame));
  auto answer = read_frame(stream);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->header.id, 7);
  EXPECT_EQ(answer->header.rcode, static_cast<std::uint8_t>(ResponseCode::ServFail));
}

// If getsockopt fails, value keeps its -1, which matches none of the expected settings, so the
// comparison in the test fails.
int int_option(int fd, int level, int name) {
  int value = -1;
  socklen_t len = sizeof value;
  getsockopt(fd, level, name, &value, &len);
  return value;
}

// The server's end of a connection of this process: the descriptor whose local address is
// `server_side` and whose peer is `client_side`.
int accepted_descriptor(const tcp::endpoint& server_side, const tcp::endpoint& client_side) {
  // Numbers 0 to 2 are normally the standard streams.
  for (int fd = 3; fd < 4096; ++fd) {
    sockaddr_storage local{}, peer{};
    socklen_t local_len = sizeof local, peer_len = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0) continue;
    tcp::endpoint l, p;
    std::memcpy(l.data(), &local, local_len);
    std::memcpy(p.data(), &peer, peer_len);
    if (l == server_side && p == client_side) return fd;
  }
  return -1;
}

TEST(DnsServerTcp, AcceptedConnectionsGetTheListenerOptions) {
  net::AcceptOpts accept;
  accept.nodelay = true;
  // The one duration is expected in two socket options: the idle time before the first probe and
  // the time between probes.
  accept.keepalive = std::chrono::seconds(15);
  ServerThread server(fake_dns_resolver(), kMaxDnsQuestionsInFlight, accept);
  asio::io_context io;
  const tcp::endpoint at(asio::ip::make_address("127.0.0.1"), server.port());
  tcp::socket stream(io);
  stream.connect(at);
  // One answered question proves the server has accepted and set the connection up.
  auto q = query_bytes("opts.test", 3);
  Bytes frame = {0, static_cast<std::uint8_t>(q.size())};
  frame.insert(frame.end(), q.begin(), q.end());
  asio::write(stream, asio::buffer(frame));
  ASSERT_TRUE(read_frame(stream));
  const int fd = accepted_descriptor(at, stream.local_endpoint());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(int_option(fd, IPPROTO_TCP, TCP_NODELAY), 1);
  EXPECT_EQ(int_option(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
  EXPECT_EQ(int_option(fd, IPPROTO_TCP, TCP_KEEPIDLE), 15);
  EXPECT_EQ(int_option(fd, IPPROTO_TCP, TCP_KEEPINTVL), 15);
}

TEST(DnsServerTcp, StoppingTheServerEndsItsConnections) {
  ServerThread server(fake_dns_resolver());
  asio::io_context io;
  tcp::socket stream(io);
  stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port()));
  auto q = query_bytes("stop.test", 4);
  Bytes frame = {0, static_cast<std::uint8_t>(q.size())};
  frame.insert(frame.end(), q.begin(), q.end());
  asio::write(stream, asio::buffer(frame));
  ASSERT_TRUE(read_frame(stream));  // accepted and served
  // Only posts the stop, so the connection may still be open when this returns. The read below
  // does the waiting.
  server.stop();
  // The server's side closes: the client reads the end, not a hang.
  timeval limit{.tv_sec = 3, .tv_usec = 0};
  // With the limit, a connection left open makes recv return -1 after three seconds instead of
  // blocking for good. A return of 0 means the peer closed in order.
  ASSERT_EQ(::setsockopt(stream.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit), 0);
  char byte = 0;
  EXPECT_EQ(::recv(stream.native_handle(), &byte, 1, 0), 0) << "the connection outlived its server";
}

// dig, the usual client, against the server with the fake strategy.
TEST(DnsServerWithDig, FakeStrategyEndToEnd) {
  if (!kelvra::test::have_program("dig")) GTEST_SKIP() << "dig not installed";
  ServerThread server(fake_dns_resolver());
  auto dig = [&](std::vector<std::string> args) {
    // One try of three seconds keeps a server that does not answer from holding up the test.
    std::vector<std::string> argv = {"dig", "@127.0.0.1", "-p", std::to_string(server.port()), "+tries=1", "+time=3"};
    argv.insert(argv.end(), args.begin(), args.end());
    return kelvra::test::run_program(argv).out;
  };
  // The order of these calls matters, as addresses follow the order of first questions: first.test
  // takes .1 and second.test .2, and first.test asked again gets .1 rather than .3.
  EXPECT_EQ(dig({"+noall", "+answer", "first.test"}), "first.test.\t\t20\tIN\tA\t198.18.0.1\n");
  EXPECT_EQ(dig({"+short", "second.test"}), "198.18.0.2\n");
  EXPECT_EQ(dig({"+short", "first.test"}), "198.18.0.1\n");
  auto refused = dig({"+norecurse", "first.test"});
  EXPECT_NE(refused.find("status: NOTIMP"), std::string::npos) << refused;
  EXPECT_NE(refused.find(";first.test.\t\t\tIN\tA"), std::string::npos) << refused;
  auto aaaa = dig({"AAAA", "first.test"});
  EXPECT_NE(aaaa.find("status: NOERROR"), std::string::npos) << aaaa;
  EXPECT_NE(aaaa.find("ANSWER: 0"), std::string::npos) << aaaa;
  // Both questions share one TCP connection. They get .3 and .4 because only two names have taken
  // addresses so far.
  EXPECT_EQ(dig({"+tcp", "+keepopen", "+short", "third.test", "fourth.test"}), "198.18.0.3\n198.18.0.4\n");
}

}  // namespace
}  // namespace kelvra::dns
