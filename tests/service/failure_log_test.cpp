#include "service/failure_log.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

namespace kelvra::service {
namespace {

TEST(FailureLog, RedactsTheSecretPartOfLinks) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"parse outbound setting err:ss://aes-128-gcm:pw@host:8388", "parse outbound setting err:ss://***@host:8388"},
      {"x atls://client:secret@h.example:443?sni=a y", "x atls://***@h.example:443?sni=a y"},
      {"bad ss://YWVzLTEyOC1nY206cHc#tag", "bad ss://***"},
      {"enc://QUJD", "enc://***"},
      {"no links here", "no links here"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_links(c.in), c.out);
}

TEST(FailureLog, AppendsLinesWithMode0600AndNeverFollowsALink) {
  char tmpl[] = "/tmp/kelvra-log-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  setenv("KELVRA_LOG_DIR", dir.c_str(), 1);
  append_tun_start_failure("tun inbound err:create tun failed :x");
  append_tun_start_failure("ss://m:pw@h:1");
  std::ifstream in(dir + "/kelvra.log");
  std::stringstream text;
  text << in.rdbuf();
  const std::regex line(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] create kelvra tun mode faile,err:)");
  EXPECT_TRUE(std::regex_search(text.str(), line));
  EXPECT_NE(text.str().find("faile,err:tun inbound err:create tun failed :x\n"), std::string::npos);
  EXPECT_NE(text.str().find("faile,err:ss://***@h:1\n"), std::string::npos);
  struct stat st{};
  ASSERT_EQ(stat((dir + "/kelvra.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A planted link in place of the log is not followed.
  std::filesystem::remove(dir + "/kelvra.log");
  std::ofstream(dir + "/target") << "";
  std::filesystem::create_symlink(dir + "/target", dir + "/kelvra.log");
  append_tun_start_failure("x");
  EXPECT_EQ(std::filesystem::file_size(dir + "/target"), 0u);
  unsetenv("KELVRA_LOG_DIR");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kelvra::service
