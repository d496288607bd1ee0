// Connect by rule: with no focus outbound nothing is connected, whatever the rules say.
#include "core/proxy/rule_target_connector.hpp"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include "core/common/error_kinds.hpp"
#include "core/rules/rule_file.hpp"
#include "tests/support/async.hpp"
#include "tests/support/test_context.hpp"

namespace kelvra {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// Proxy mode 2 (a miss goes direct) and a REJECT rule for 127.0.0.2.
std::shared_ptr<routing::AppContext> context_with_rules() {
  // Mode 2 sends unmatched targets direct, so the loopback listener should be reachable once the
  // rules are consulted.
  auto context = test::make_test_context(2);
  rules::RuleTables tables;
  EXPECT_TRUE(rules::add_rule_line(tables, "IP-CIDR,127.0.0.2/32,REJECT"));
  // Freezing comes after the last added line and before the tables are moved into the RuleSet,
  // which from then on holds them.
  tables.freeze();
  context->rules = std::make_shared<rules::RuleSet>(std::move(tables), std::nullopt);
  return context;
}

// Flattened result of one connect, so the checks can run outside the coroutine. On success error
// stays empty and no_focus stays false.
struct Outcome {
  bool connected = false;
  std::string error;
  bool no_focus = false;
};

// Runs a single connect to its end and keeps only the outcome; a stream that opened is dropped on
// return. The lambda captures by reference, which holds because the temporary closure lives until
// run_sync has returned.
Outcome connect_to(proxy::TargetConnector& connector, const Address& target) {
  return test::run_sync([&]() -> asio::awaitable<Outcome> {
    auto connecting = connector.connect(target);
    auto stream = co_await std::move(connecting);
    if (stream) co_return Outcome{true, {}, false};
    co_return Outcome{false, stream.error().text(), stream.error().is(InboundErrorKind::NoFocusOutbound)};
  }());
}

// True when a connection is waiting on the listener.
bool has_pending_connection(tcp::acceptor& listener) {
  // Without non-blocking mode, accept would wait forever on an empty queue; here it fails at once
  // and the error means nothing is waiting. A call that returns true also takes that connection
  // off the queue.
  listener.non_blocking(true);
  boost::system::error_code ec;
  tcp::socket peer(listener.get_executor());
  listener.accept(peer, ec);
  return !ec;
}

TEST(RuleTargetConnector, WithoutAFocusOutboundNeitherADirectNorARefusedTargetIsDecided) {
  asio::io_context io;
  tcp::acceptor listener(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  const Address direct{SocketAddress{asio::ip::address_v4::loopback(), listener.local_endpoint().port()}};
  const Address refused{SocketAddress{asio::ip::make_address("127.0.0.2"), 9}};
  // The slot starts empty and is shared with the connector, so storing a focus later changes the
  // connector already built.
  auto focus = std::make_shared<proxy::FocusSlot>();
  auto connector = proxy::make_rule_target_connector(context_with_rules(), focus);

  // Had the rules been consulted, the first target would connect and the second would fail with
  // "block" instead of the no-focus error.
  for (const auto& target : {direct, refused}) {
    const auto outcome = connect_to(*connector, target);
    EXPECT_FALSE(outcome.connected) << to_string(target);
    EXPECT_TRUE(outcome.no_focus) << to_string(target) << ": " << outcome.error;
  }
  // The kernel queues finished handshakes without an accept, so even a connect that was made and
  // dropped would show up here.
  EXPECT_FALSE(has_pending_connection(listener));

  // With a focus outbound the rules decide again.
  focus->store(std::make_shared<const proxy::FocusOutbound>(
      proxy::FocusOutbound{"line", outbound::Socks5Config{SocketAddress{asio::ip::address_v4::loopback(), 9}}}));
  EXPECT_TRUE(connect_to(*connector, direct).connected);
  // The focus outbound points at port 9, so a connection on this listener shows that the target
  // was dialled directly.
  EXPECT_TRUE(has_pending_connection(listener));
  const auto blocked = connect_to(*connector, refused);
  EXPECT_FALSE(blocked.no_focus);
  EXPECT_EQ(blocked.error, "block");
}

}  // namespace
}  // namespace kelvra
