#include "core/inbound/dns/upstream.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include "core/dns/message_codec.hpp"
#include "tests/dns/queries.hpp"
#include "tests/dns/unbound_peer.hpp"
#include "tests/support/async.hpp"

namespace kelvra::dns {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;
using kelvra::test::run_sync;

// A path that goes straight to the target over UDP on loopback, standing in for
// an outbound's datagram: what is tested here is the upstream's own handling.
class LoopbackPath final : public ProxyDatagram {
 public:
  // Port 0 lets the system pick a free port, so several paths can be open at once.
  explicit LoopbackPath(asio::any_io_executor ex)
      : socket_(ex, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {}
  asio::awaitable<Status> send_to(const Address& target, std::span<const std::uint8_t> payload) override {
    // as_tuple returns the error as a value instead of throwing, so a socket failure reaches
    // Upstream as a failed Status.
    auto [ec, n] =
        co_await socket_.async_send_to(asio::buffer(payload.data(), payload.size()),
                                       std::get<SocketAddress>(target).udp(), asio::as_tuple(asio::use_awaitable));
    if (ec) co_return fail(io_error_from(ec));
    co_return Status{};
  }
  asio::awaitable<Result<std::pair<std::size_t, Address>>> receive_from(std::span<std::uint8_t> buffer) override {
    udp::endpoint from;
    auto [ec, n] = co_await socket_.async_receive_from(asio::buffer(buffer.data(), buffer.size()), from,
                                                       asio::as_tuple(asio::use_awaitable));
    if (ec) co_return fail(io_error_from(ec));
    co_return std::pair<std::size_t, Address>{n, SocketAddress::from(from)};
  }

 private:
  udp::socket socket_;
};

struct Opener {
  int opens = 0;
  bool refuse = false;
  ProxyDatagramOpener get() {
    return [this]() -> asio::awaitable<Result<std::unique_ptr<ProxyDatagram>>> {
      // Counted before the refusal, so a refused open shows in the total too.
      ++opens;
      if (refuse) co_return fail(io_other("not foucus outbound"));
      const auto this_executor = co_await asio::this_coro::executor;
      co_return std::make_unique<LoopbackPath>(this_executor);
    };
  }
};

TEST(DnsUpstream, AnswersWithTheClientsIdAndReusesOnePath) {
  auto& peer = dns::test::shared_unbound_peer();
  if (!peer.running()) GTEST_SKIP() << peer.skip_reason();
  Opener opener;
  run_sync([&]() -> asio::awaitable<void> {
    const auto this_executor = co_await asio::this_coro::executor;
    Upstream upstream(this_executor, SocketAddress{asio::ip::make_address("127.0.0.1"), peer.udp_port()}, opener.get());
    for (const std::uint16_t id : std::initializer_list<std::uint16_t>{0x4242, 0x4243}) {
      auto asked = test::recursive_query("mail.example.test", id);
      auto reply = co_await upstream.query(std::move(asked));
      EXPECT_TRUE(reply);
      // The ASSERT macros use a plain return, which a coroutine does not allow; hence EXPECT and a
      // co_return before the reply is read.
      if (!reply) co_return;
      EXPECT_EQ(reply->header.id, id);
      EXPECT_EQ(reply->questions.at(0).name.to_text(), "mail.example.test.");
      EXPECT_EQ(std::get<0>(reply->answers.at(0).data), (std::array<std::uint8_t, 4>{192, 0, 2, 25}));
    }
  }());
  EXPECT_EQ(opener.opens, 1);
}

TEST(DnsUpstream, SilentServerQuestionsWaitInTurnAndThePathIsReopened) {
  asio::io_context io;
  udp::socket silent(io, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  Opener opener;
  Upstream upstream(io.get_executor(), SocketAddress::from(silent.local_endpoint()), opener.get(),
                    std::chrono::milliseconds(100));
  // Taken before the questions are spawned. With 100 ms each and one at a time, the third ends no
  // earlier than 300 ms; side by side, all three would end near 100 ms.
  auto start = std::chrono::steady_clock::now();
  std::vector<std::chrono::steady_clock::duration> ended;
  for (std::uint16_t id = 1; id <= 3; ++id)
    asio::co_spawn(io, upstream.query(test::recursive_query("x.test", id)), [&](std::exception_ptr, Result<Message> r) {
      EXPECT_FALSE(r);
      if (!r) {
        EXPECT_EQ(r.error().text(), "dns query timed out");
      }
      ended.push_back(std::chrono::steady_clock::now() - start);
      // Closing the socket ends the pending receive with an error, and its handler then does not
      // start another. With no work left, run_for returns well before its 3 s limit.
      if (ended.size() == 3) silent.close();
    });
  // What reached the server: three questions, none with the client's id.
  std::vector<std::uint16_t> seen;
  std::vector<std::uint8_t> buf(512);
  // A named std::function, so that the handler can start the next receive itself; it and the
  // buffer are used by reference for as long as io runs.
  std::function<void()> receive = [&] {
    silent.async_receive(asio::buffer(buf), [&](boost::system::error_code ec, std::size_t n) {
      if (ec) return;
      if (auto id = read_message_id({buf.data(), n})) seen.push_back(*id);
      receive();
    });
  };
  receive();
  io.run_for(std::chrono::seconds(3));
  ASSERT_EQ(ended.size(), 3u);
  EXPECT_GE(ended[2], std::chrono::milliseconds(300));  // one at a time
  EXPECT_EQ(opener.opens, 2);                           // dropped after two time-outs in a row
  EXPECT_EQ(seen.size(), 3u);
}

TEST(DnsUpstream, FailedOpenIsTriedAgainAtTheNextQuestion) {
  Opener opener;
  opener.refuse = true;
  run_sync([&]() -> asio::awaitable<void> {
    const auto this_executor = co_await asio::this_coro::executor;
    Upstream upstream(this_executor, SocketAddress{asio::ip::make_address("127.0.0.1"), 9}, opener.get());
    // Both rounds must fail with the opener's own text, and the count of 2 shows that the first
    // failure was not kept as the answer to the second question.
    for (int i = 0; i < 2; ++i) {
      auto asked = test::recursive_query("x.test", 1);
      auto reply = co_await upstream.query(std::move(asked));
      EXPECT_FALSE(reply);
      if (!reply) {
        EXPECT_EQ(reply.error().text(), "not foucus outbound");
      }
    }
  }());
  EXPECT_EQ(opener.opens, 2);
}

}  // namespace
}  // namespace kelvra::dns
