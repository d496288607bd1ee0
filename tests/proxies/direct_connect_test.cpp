// Direct connections by rule resolve names with the plain resolver only, on every path that
// shares the connector (local servers and TUN).
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "core/proxy/connect_direct.hpp"
#include "core/proxy/focus_slot.hpp"
#include "core/proxy/rule_target_connector.hpp"
#include "tests/support/fixed_resolver.hpp"
#include "tests/support/io_test.hpp"
#include "tests/support/test_context.hpp"

namespace kelvra {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using test::FixedResolver;
using test::Ips;
using test::ips;

struct DirectCase {
  const char* what;
  Result<Ips> secure;
  Result<Ips> bare;
  const char* error;  // nullptr: connected to 127.0.0.1
};

TEST(DirectConnect, NamesGoToThePlainResolverOnly) {
  asio::io_context io;
  tcp::acceptor origin(io, {asio::ip::make_address("127.0.0.1"), 0});
  const auto port = origin.local_endpoint().port();
  const std::vector<DirectCase> cases = {
      // The secure answer would lead to an address where nobody listens.
      {"plain answer used", ips({"127.0.0.9"}), ips({"::1", "127.0.0.1"}), nullptr},
      {"secure alone is not enough", ips({"127.0.0.1"}), fail(io_other("servfail")),
       "[DNS] bare resolve origin.test failed,err:servfail"},
      {"empty plain answer", ips({"127.0.0.1"}), Ips{}, "[DNS]look up origin.test failed,no found ip"},
  };
  for (const auto& c : cases) {
    auto secure = std::make_shared<FixedResolver>(c.secure);
    auto bare = std::make_shared<FixedResolver>(c.bare);
    auto context = test::make_test_context(2);  // no rules, everything direct
    context->dns = std::make_shared<net::DnsContext>(net::DnsContext{secure, bare});
    // A line must be chosen for anything to connect; the rules then send the name direct.
    auto focus = std::make_shared<proxy::FocusSlot>();
    focus->store(std::make_shared<const proxy::FocusOutbound>(
        proxy::FocusOutbound{"line", outbound::Socks5Config{SocketAddress{asio::ip::address_v4::loopback(), 9}}}));
    auto connector = proxy::make_rule_target_connector(context, focus);
    test::run_io_test(io, [&]() -> asio::awaitable<void> {
      const Address target = DomainName{std::string("origin.test"), port};
      auto via_rule = co_await connector->connect(target);
      auto direct = co_await proxy::connect_direct(*context->dns, target, net::ConnectOpts{});
      if (c.error == nullptr) {
        CO_ASSERT_OK(via_rule);
        CO_ASSERT_OK(direct);
        EXPECT_FALSE(via_rule->proxied) << c.what;
        EXPECT_EQ(direct->remote_endpoint().address().to_string(), std::string("127.0.0.1")) << c.what;
      } else {
        CO_ASSERT(!via_rule && !direct);
        EXPECT_EQ(via_rule.error().text(), std::string(c.error)) << c.what;
        EXPECT_EQ(direct.error().text(), std::string(c.error)) << c.what;
      }
      EXPECT_EQ(secure->calls(), 0) << c.what;
      EXPECT_EQ(bare->calls(), 2) << c.what;
    }());
  }
}

}  // namespace
}  // namespace kelvra
