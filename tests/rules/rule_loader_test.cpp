/*
 * Builds rule sets from real files on disk and checks which files are read, in what order their
 * rules take effect and which problems stop the load. Each test gets a temporary root from the
 * fixture, writes its files there, names them in a config::Acl and passes both to load_rule_set.
 * The answers of match_rules then show which file's rule won. A main file that cannot be opened
 * fails the whole load, while trouble with the other named files only loses their content.
 */
#include "core/rules/rule_loader.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <fstream>

#include <boost/asio/ip/address.hpp>

#include "core/common/error_kinds.hpp"

namespace kelvra {
namespace {

using boost::asio::ip::make_address;

// KELVRA_SOURCE_DIR has to expand to a string literal, as it is joined to the path by literal
// concatenation.
const std::filesystem::path kTestDb = KELVRA_SOURCE_DIR "/tests/data/rules/test-geoip.mmdb";

// A rule root of its own: <root>/acl and <root>/acl/module, removed afterwards.
class RuleFolder : public ::testing::Test {
 protected:
  // The process id and the test name together keep tests that run at the same time in separate
  // processes out of each other's folders.
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() / ("kelvra-rules-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(root_ / "acl" / "module");
  }
  // GoogleTest also calls this after a failed ASSERT in the test body, so a failing test leaves no
  // folder behind.
  void TearDown() override { std::filesystem::remove_all(root_); }

  // The stream is a temporary, so the file is flushed and closed when the statement ends and can
  // be read by the next one. Binary mode keeps the bytes as given. The parent folder must already
  // exist.
  void write(const std::filesystem::path& relative, const std::string& text) {
    std::ofstream(root_ / relative, std::ios::binary) << text;
  }
  // Sets just the main file name; a test that needs manual, platform, module or GeoIP names fills
  // them in afterwards.
  static config::Acl only_main(std::string name = "default.conf") {
    config::Acl acl;
    acl.main_rule_name = std::move(name);
    return acl;
  }
  static Address domain(std::string host) { return DomainName{std::move(host), 443}; }
  static Address ip(const char* text) { return SocketAddress{make_address(text), 443}; }

  std::filesystem::path root_;
};

// Files are read in the order manual, platform, modules as listed, main. A domain keeps the policy
// it got first and a network or country the one it got last, so the same reading order gives
// manual the say on domains and main the say on addresses.
TEST_F(RuleFolder, EarliestFileWinsForDomainsLatestForNetworksAndGeoIp) {
  write("acl/manual.conf", "[Rule]\nDOMAIN,one.two,PROXY\nIP-CIDR,10.0.0.0/8,PROXY\nGEOIP,CN,PROXY\n");
  write("acl/platform.conf", "[Rule]\nDOMAIN,one.two,REJECT\nDOMAIN-SUFFIX,three,REJECT\n");
  write("acl/module/first.conf", "[Rule]\nDOMAIN-SUFFIX,three,DIRECT\nIP-CIDR,10.0.0.0/8,REJECT\n");
  write("acl/module/second.conf", "[Rule]\nDOMAIN,four,REJECT\n");
  write("acl/main.conf",
        "[Rule]\nDOMAIN,one.two,DIRECT\nDOMAIN,four,DIRECT\nIP-CIDR,10.0.0.0/8,DIRECT\nGEOIP,CN,REJECT\n");
  std::filesystem::copy_file(kTestDb, root_ / "acl/geo.mmdb");
  config::Acl acl = only_main("main.conf");
  acl.manual_rule_name = "manual.conf";
  acl.platform_rule_name = "platform.conf";
  // missing.conf is never written; the load must succeed without it.
  acl.module = std::vector<std::string>{"first.conf", "second.conf", "missing.conf"};
  acl.geoip_name = "geo.mmdb";

  auto rules = rules::load_rule_set(acl, root_);
  ASSERT_TRUE(rules) << rules.error().text();
  // The first dereference opens the result, the second the pointer inside it.
  auto& set = **rules;
  EXPECT_TRUE(set.has_geoip_reader());
  EXPECT_EQ(set.match_rules(domain("one.two")), rules::RulePolicy::Proxy);   // manual
  EXPECT_EQ(set.match_rules(domain("x.three")), rules::RulePolicy::Reject);  // platform before modules
  EXPECT_EQ(set.match_rules(domain("four")), rules::RulePolicy::Reject);     // module before main
  EXPECT_EQ(set.match_rules(ip("10.1.1.1")), rules::RulePolicy::Direct);     // main last
  // No network rule contains this address, so the answer comes from the country found in the
  // database, whose policy main changed from PROXY to REJECT.
  EXPECT_EQ(set.match_rules(ip("192.0.2.1")), rules::RulePolicy::Reject);    // GEOIP cn, main last
}

TEST_F(RuleFolder, MainFileMustOpenOthersMayBeMissing) {
  // The default configuration names acl_manual.conf, acl_platform.conf and default.conf. At first
  // only the main file, default.conf, is absent.
  config::Acl acl = config::default_acl_config();
  write("acl/acl_manual.conf", "[Rule]\nDOMAIN,one.two,PROXY\n");
  write("acl/acl_platform.conf", "[Rule]\n");
  auto missing = rules::load_rule_set(acl, root_);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(EngineErrorKind::LoadAclRule));
  EXPECT_EQ(missing.error().text(), "load acl rule file failed:load main rule failed!");

  // Now the other way round: manual is gone and main exists but is empty. An empty file still
  // counts as opened, so the load succeeds with no rules.
  std::filesystem::remove(root_ / "acl/acl_manual.conf");
  write("acl/default.conf", "");
  auto empty = rules::load_rule_set(acl, root_);
  ASSERT_TRUE(empty);
  EXPECT_EQ((*empty)->match_rules(domain("one.two")), std::nullopt);
}

TEST_F(RuleFolder, OnlyTheNamedFilesAreRead) {
  // A given acl section without manual and platform names does not fall back to the defaults.
  write("acl/acl_manual.conf", "[Rule]\nDOMAIN,one.two,REJECT\n");
  // Had acl_manual.conf been read as well, its REJECT would have come first and won for this
  // domain.
  write("acl/default.conf", "[Rule]\nDOMAIN,one.two,DIRECT\n");
  auto rules = rules::load_rule_set(only_main(), root_);
  ASSERT_TRUE(rules);
  EXPECT_EQ((*rules)->match_rules(domain("one.two")), rules::RulePolicy::Direct);
}

TEST_F(RuleFolder, FileNamesMustStayInTheRuleFolder) {
  write("outside.conf", "[Rule]\nDOMAIN,one.two,REJECT\n");
  write("acl/default.conf", "[Rule]\n");
  // Three ways out of the acl folder: through the parent, by an absolute path and by way of an
  // existing subfolder. Joining paths is no barrier to the second, since operator/ drops the left
  // side when the right side is absolute.
  const std::vector<std::string> escaping = {"../outside.conf", (root_ / "outside.conf").string(),
                                             "module/../../outside.conf"};
  for (const auto& name : escaping) {
    // The same name has two outcomes: as the main file it fails the load, as the manual file it is
    // skipped and the load goes on.
    EXPECT_FALSE(rules::load_rule_set(only_main(name), root_)) << name;
    config::Acl acl = only_main();
    acl.manual_rule_name = name;
    auto rules = rules::load_rule_set(acl, root_);
    ASSERT_TRUE(rules) << name;
    // A REJECT here would mean that outside.conf had been read.
    EXPECT_EQ((*rules)->match_rules(domain("one.two")), std::nullopt) << name;
  }
  // Dots inside a name are fine; it is the exact names "." and ".." that are refused, along with
  // the empty name and names holding either kind of slash.
  for (const char* name : {"a.conf", "..conf", "a..b"}) EXPECT_TRUE(rules::is_plain_file_name(name)) << name;
  for (const char* name : {"", ".", "..", "a/b", "a\\b", "/abs"}) EXPECT_FALSE(rules::is_plain_file_name(name)) << name;
}

TEST_F(RuleFolder, GeoIpProblemsOnlyLoseTheDatabase) {
  write("acl/default.conf", "[Rule]\nGEOIP,CN,DIRECT\n");
  write("acl/junk.mmdb", "not a database");
  // Covers a file that is no database, a file that does not exist, and a path that leads back to
  // an existing file but is not a plain name.
  for (const char* name : {"junk.mmdb", "missing.mmdb", "../acl/junk.mmdb"}) {
    config::Acl acl = only_main();
    acl.geoip_name = name;
    auto rules = rules::load_rule_set(acl, root_);
    ASSERT_TRUE(rules) << name;
    EXPECT_FALSE((*rules)->has_geoip_reader());
    // Naming a database is enough to create the geoip block, even if the reader cannot be opened,
    // so the GEOIP line is stored.
    EXPECT_EQ((*rules)->tables().geoip->country_rules().size(), 1u);  // the rules still load
  }
  auto without_block = rules::load_rule_set(only_main(), root_);
  ASSERT_TRUE(without_block);
  EXPECT_FALSE((*without_block)->tables().geoip);  // GEOIP lines refused without geoip_name
}

TEST_F(RuleFolder, WhiteHostSetPresentWhenConfigured) {
  write("acl/default.conf", "[Rule]\n");
  config::Acl acl = only_main();
  acl.white_host = std::vector<std::string>{"api.one.two"};  // no scheme: skipped
  auto rules = rules::load_rule_set(acl, root_);
  ASSERT_TRUE(rules);
  // A configured list gives a set even when none of its entries is usable, so an empty set stays
  // distinct from no set at all.
  ASSERT_TRUE((*rules)->white_hosts());
  EXPECT_EQ((*rules)->white_hosts()->size(), 0u);
}

}  // namespace
}  // namespace kelvra
