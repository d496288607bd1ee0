#include "service/failure_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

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
  const kelvra::test::TempDir temp("kelvra-log");
  const std::string& dir = temp.path();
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
}

TEST(FailureLog, WritesOnlyARegularFileInAFolderNobodyElseMayWrite) {
  const kelvra::test::TempDir temp("kelvra-log");
  const std::string& dir = temp.path();
  const std::string log = dir + "/kelvra.log";
  setenv("KELVRA_LOG_DIR", dir.c_str(), 1);

  // A FIFO with a reader: opening it would not block, but it is no log file.
  ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
  const int reader = open(log.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  append_tun_start_failure("into the fifo");
  char byte = 0;
  EXPECT_EQ(read(reader, &byte, 1), 0);  // nothing was written into it
  close(reader);
  std::filesystem::remove(log);

  // A folder that group or others may write, or that another user owns, is not used.
  const struct {
    mode_t mode;
    uid_t owner;
  } folders[] = {{0770, geteuid()}, {0707, geteuid()}, {0700, 65534}};
  for (const auto& f : folders) {
    if (f.owner != geteuid() && geteuid() != 0) continue;  // only root can give a folder away
    ASSERT_EQ(chown(dir.c_str(), f.owner, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(chmod(dir.c_str(), f.mode), 0);
    append_tun_start_failure("refused folder");
    EXPECT_FALSE(std::filesystem::exists(log)) << std::oct << f.mode << " owner " << std::dec << f.owner;
  }
  ASSERT_EQ(chown(dir.c_str(), geteuid(), static_cast<gid_t>(-1)), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
  append_tun_start_failure("accepted folder");
  EXPECT_TRUE(std::filesystem::is_regular_file(log));
  unsetenv("KELVRA_LOG_DIR");
}

}  // namespace
}  // namespace kelvra::service
