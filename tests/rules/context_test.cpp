/*
 * Checks that build_app_context turns a configuration document and a folder of rule files into a
 * usable context, and that it returns an error when the main rule file is absent. The fixture
 * supplies a fresh folder and a document with default sections. A test writes its rule files into
 * acl/ first, since the builder reads them during the call. The first test then inspects the built
 * members and runs route decisions through them.
 */
#include "core/routing/context.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <fstream>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "core/common/error_kinds.hpp"
#include "core/routing/route.hpp"

namespace kelvra {
namespace {

class ContextFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep folders apart, so parallel runs do not remove each
    // other's files in TearDown.
    root_ = std::filesystem::temp_directory_path() / ("kelvra-context-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(root_ / "acl");
    document_.acl = config::default_acl_config();
    document_.ctl = config::default_control_panel();
    document_.dns.platform = {"tls://192.0.2.53", "192.0.2.53"};
    document_.dns.local_dns = config::default_local_dns();
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::filesystem::path root_;
  config::Config document_;
};

TEST_F(ContextFolder, BuildsEveryMemberFromTheDocument) {
  std::ofstream(root_ / "acl/default.conf") << "[Rule]\nDOMAIN,direct.test,DIRECT\n";
  document_.ctl.proxy_mode = 0;
  document_.dns.setting = config::DnsPair{"tls://192.0.2.53", "198.51.100.53"};
  std::vector<std::vector<std::string>> asked;
  auto built =
      routing::build_app_context(routing::default_socket_options(7), root_, document_,
                                 [&](const std::vector<std::string>& servers, const net::ConnectOpts& options) {
                                   EXPECT_EQ(options.interface_index, 7u);
                                   asked.push_back(servers);
                                   // A null resolver is enough: the decisions below use modes 0
                                   // and 1 and match a rule, so no name has to be resolved.
                                   return std::shared_ptr<net::HostResolver>();
                                 });
  ASSERT_TRUE(built) << built.error().text();
  const routing::AppContext& context = **built;
  // The factory is asked twice, once for each half of the pair. The first halves of setting and
  // platform are the same server, which is expected once; the second halves differ, and the
  // setting's server comes before the platform's.
  EXPECT_EQ(asked, (std::vector<std::vector<std::string>>{{"tls://192.0.2.53"}, {"198.51.100.53", "192.0.2.53"}}));
  EXPECT_EQ(context.options.accept.keepalive, std::chrono::seconds(15));
  EXPECT_FALSE(context.options.connect.nodelay);
  EXPECT_EQ(context.local_dns, document_.dns.local_dns);
  EXPECT_EQ(context.flow->uploaded.load(), 0u);
  EXPECT_EQ(context.control->proxy_mode.load(), 0);
  EXPECT_TRUE(context.fake_dns->is_fake_address(boost::asio::ip::make_address("198.18.3.4")));

  // The decision reads the mode from the context at every call.
  auto decide = [&](const char* host) {
    // A fresh io_context per decision lets run() return once the coroutine has finished, so the
    // future is ready when get() is called.
    boost::asio::io_context io;
    auto answer =
        boost::asio::co_spawn(io, routing::decide_route(context, DomainName{host, 443}), boost::asio::use_future);
    io.run();
    return answer.get().policy;
  };
  EXPECT_EQ(decide("direct.test"), rules::RulePolicy::Proxy);
  // The context is const, but control is reached through a pointer, so the mode can still change.
  // Mode 0 turned the DIRECT rule into Proxy; mode 1 lets it stand.
  context.control->proxy_mode = 1;
  EXPECT_EQ(decide("direct.test"), rules::RulePolicy::Direct);
}

TEST_F(ContextFolder, MissingMainRuleFileFailsTheBuild) {
  // The first test builds with default.conf alone, so these two files are optional, and their
  // presence does not make up for the missing main file.
  std::ofstream(root_ / "acl/acl_manual.conf") << "[Rule]\n";
  std::ofstream(root_ / "acl/acl_platform.conf") << "[Rule]\n";
  auto built = routing::build_app_context(routing::default_socket_options(1), root_, document_);
  ASSERT_FALSE(built);
  EXPECT_TRUE(built.error().is(EngineErrorKind::LoadAclRule));
  EXPECT_EQ(built.error().text(), "load acl rule file failed:load main rule failed!");
}

}  // namespace
}  // namespace kelvra
