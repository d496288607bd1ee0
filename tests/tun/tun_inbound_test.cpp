// The "tun" entry of the inbound build where no adapter can be made (no root needed):
// the failures name what went wrong and nothing stays behind.
#include "core/inbound/tun/tun_inbound.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "core/common/error_kinds.hpp"
#include "core/engine/build_inbounds.hpp"
#include "tests/support/test_context.hpp"

namespace kelvra {
namespace {

namespace asio = boost::asio;

Result<inbound::BuiltInbounds> build(std::vector<inbound::Inbound> inbounds) {
  asio::io_context io;
  std::optional<Result<inbound::BuiltInbounds>> out;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto building = engine::build_inbounds(std::move(inbounds), test::make_test_context(1),
                                               std::make_shared<proxy::FocusSlot>());
        out = co_await std::move(building);
      },
      asio::detached);
  io.run();
  return std::move(out).value();
}

TEST(TunInboundBuild, FailuresNameTheCause) {
  struct Case {
    std::optional<std::string> settings;
    std::string text;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "tun inbound err:wintun dll path not config"},
      {"/nonexistent/wintun.dll", "tun inbound err:create tun failed :/nonexistent/wintun.dll: not a TUN device node"},
      // A file that is not a character device is never opened.
      {"/proc/self/exe", "tun inbound err:create tun failed :/proc/self/exe: not a TUN device node"},
  };
  for (const auto& c : cases) {
    auto built = build({inbound::Inbound{"tun", std::nullopt, c.settings, std::nullopt, 3}});
    ASSERT_FALSE(built);
    EXPECT_TRUE(built.error().is(InboundErrorKind::TunErr));
    EXPECT_EQ(built.error().text(), c.text);
  }
}

}  // namespace
}  // namespace kelvra
