#include "core/common/diagnostic_log.hpp"

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelvra::diagnostic {
namespace {

TEST(DiagnosticLog, RedactsLinksAndSecretFields) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"connect ss://aes-256-gcm:hunter2@1.2.3.4:8388 failed", "connect ss://***@1.2.3.4:8388 failed"},
      {"atls://client:pass@host.example:443?sni=x.example ok", "atls://***@host.example:443?sni=x.example ok"},
      {"link ss://YWVzLTI1Ni1nY206aHVudGVyMkAxLjIuMy40Ojgz#tag", "link ss://***#tag"},
      {"enc://U2FsdGVkX1+abc/def== refused", "enc://*** refused"},
      {"proxy http://user:p%40ss@127.0.0.1:3128/", "proxy http://***@127.0.0.1:3128/"},
      {"https://api.example/path?password=abc&x=1", "https://api.example/path?password=***&x=1"},
      {"stls;stls-password=s3cret;sni=a.example", "stls;stls-password=***;sni=a.example"},
      {R"({"token":"abcdef","uid":7})", R"({"token":"***","uid":7})"},
      {R"({"key": "v\"x", "n": 1})", R"({"key": "***", "n": 1})"},
      {"dns 127.0.0.1:53 timed out at 12:30", "dns 127.0.0.1:53 timed out at 12:30"},
      {"obfs-host=cdn.example;padding-md5=0123", "obfs-host=cdn.example;padding-md5=0123"},
      // Ends of the text.
      {"://x a://", "://x a://"},
      {"cut enc://", "cut enc://***"},
      {"password=", "password="},
      {R"("token":")", R"("token":")"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact(c.in), c.out) << c.in;
}

class DiagnosticLogLevels : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("KELVRA_LOG");
    set_sink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  void TearDown() override {
    set_sink(nullptr);
    ::unsetenv("KELVRA_LOG");
    set_configured_level("warn");
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST_F(DiagnosticLogLevels, TheConfiguredLevelDecidesUnlessKelvraLogIsSet) {
  set_configured_level("INFO");
  EXPECT_TRUE(enabled(Level::Info));
  EXPECT_FALSE(enabled(Level::Debug));
  set_configured_level("no such level");
  EXPECT_TRUE(enabled(Level::Info)) << "an unknown word changes nothing";

  ::setenv("KELVRA_LOG", "error", 1);
  set_configured_level("debug");
  EXPECT_TRUE(enabled(Level::Error));
  EXPECT_FALSE(enabled(Level::Warn));

  ::setenv("KELVRA_LOG", "off", 1);
  set_configured_level("debug");
  EXPECT_FALSE(enabled(Level::Error));

  ::unsetenv("KELVRA_LOG");
  set_configured_level("trace");
  EXPECT_TRUE(enabled(Level::Debug));
}

TEST_F(DiagnosticLogLevels, WritesOneRedactedLineAtOrAboveTheThreshold) {
  set_configured_level("warn");
  write(Level::Info, "socks", "not shown");
  write(Level::Warn, "outbound", "connect ss://m:pw@10.0.0.1:1 failed\nsecond line");
  const auto written = lines();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_TRUE(written[0].starts_with("kelvra ")) << written[0];
  EXPECT_NE(written[0].find(" WARN outbound: connect ss://***@10.0.0.1:1 failed second line"), std::string::npos)
      << written[0];
  EXPECT_EQ(written[0].find("pw"), std::string::npos);
}

}  // namespace
}  // namespace kelvra::diagnostic
