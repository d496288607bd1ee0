// The set-up's account link reports through the engine's direct path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <utility>

#include "core/engine/engine_setup.hpp"
#include "core/routing/context.hpp"
#include "tests/support/account_server.hpp"
#include "tests/support/async.hpp"
#include "tests/support/fixed_resolver.hpp"
#include "tests/support/test_context.hpp"

namespace kelvra {
namespace {

namespace asio = boost::asio;

// Puts `context` into the engine state for one test and restores the one it found.
class EngineContextScope {
 public:
  // The lock covers the exchange alone and is free again while the test runs, so engine code that
  // takes it is not blocked by this scope.
  explicit EngineContextScope(std::shared_ptr<routing::AppContext> context) {
    std::unique_lock lock(engine::engine_state().lock);
    saved_ = std::exchange(engine::engine_state().state.context, std::move(context));
  }
  ~EngineContextScope() {
    std::unique_lock lock(engine::engine_state().lock);
    engine::engine_state().state.context = std::move(saved_);
  }

 private:
  std::shared_ptr<routing::AppContext> saved_;
};

// The server is addressed by name, so the report needs a lookup. The resolver in the context
// records what it was asked, which shows whose lookup was used.
TEST(AccountLink, ReportsLookTheServiceUpWithTheEnginesResolvers) {
  test::TestPki pki;
  ASSERT_TRUE(pki.ok());
  ::setenv("KELVRA_ACCOUNT_CA_FILE", pki.ca.cert.c_str(), 1);
  // A proxy setting inherited from the shell could take the report off the direct path and leave
  // the name to the proxy.
  for (auto name : {"https_proxy", "HTTPS_PROXY"}) ::unsetenv(name);
  test::AccountServer server(pki);
  server.script("/api_v2/tracing", test::ScriptedAnswer::with_data("fine"));

  auto resolver = kelvra::test::FixedResolver::loopback();
  auto context = test::make_test_context(1);
  // One resolver fills both places, so a lookup is recorded whichever of them is used.
  context->dns = std::make_shared<net::DnsContext>(net::DnsContext{resolver, resolver});
  EngineContextScope scope(context);

  config::SurfaceEnv env;
  env.host = server.url();  // https://localhost:<port>
  env.user = {7, 100, 0};
  auto link = engine::make_account_link(env);
  auto answer = test::run_sync(link->report_trace(1, "x"));
  ::unsetenv("KELVRA_ACCOUNT_CA_FILE");
  // The variable is cleared before this check because a failed ASSERT_TRUE leaves the test at
  // once.
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(*answer, "fine");
  EXPECT_EQ(resolver->asked(), std::vector<std::string>{"localhost"});
}

}  // namespace
}  // namespace kelvra
