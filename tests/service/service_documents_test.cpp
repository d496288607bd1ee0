/*
 * Checks which arguments and file modes read_service_documents accepts, and which texts or errors
 * it returns. Each test has its own temporary directory, where file() places a document with a
 * chosen mode; read() then puts a program name before the arguments and makes the call. Accepted
 * documents must come out the same from files and from a stream, and a refusal must not quote what
 * a document holds.
 */
#include "platform/service_documents.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace kelvra::platform {
namespace {

class ServiceDocumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_.emplace("kelvra-docs");
    dir_ = temp_->path();
  }
  void TearDown() override { temp_.reset(); }
  std::optional<kelvra::test::TempDir> temp_;
  std::string file(const std::string& name, const std::string& text, mode_t mode) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << text;
    // The mode is set after creation because the umask would narrow it: 0620 could otherwise lose
    // the group write bit that a case depends on.
    chmod(path.c_str(), mode);
    return path;
  }
  std::expected<ServiceDocuments, std::string> read(std::vector<std::string> args, std::FILE* in = stdin) {
    // The pointers lead into `args`, which lives until the call returns. The name counts too, so
    // {"--stdin"} gives a count of 2.
    std::vector<const char*> argv{"kelvra_service"};
    for (auto& a : args) argv.push_back(a.c_str());
    return read_service_documents(static_cast<int>(argv.size()), argv.data(), in);
  }
  std::string dir_;
};

TEST_F(ServiceDocumentsTest, PrivateFilesAndStandardInput) {
  auto env = file("env", "ENVTEXT\n", 0600);
  auto cfg = file("cfg", "{\n \"a\": 1\n}\n", 0600);
  auto files = read({"--env-file", env, "--config-file", cfg});
  ASSERT_TRUE(files.has_value()) << files.error();
  // The closing line end is dropped, while those inside the configuration stay.
  EXPECT_EQ(files->environment, "ENVTEXT");
  EXPECT_EQ(files->configuration, "{\n \"a\": 1\n}");

  std::FILE* in = std::tmpfile();
  // Only the first line end separates the documents; the later ones belong to the configuration.
  std::fputs("ENVTEXT\n{\n \"a\": 1\n}\n", in);
  std::rewind(in);
  auto piped = read({"--stdin"}, in);
  std::fclose(in);
  ASSERT_TRUE(piped.has_value()) << piped.error();
  EXPECT_EQ(piped->environment, "ENVTEXT");
  EXPECT_EQ(piped->configuration, "{\n \"a\": 1\n}");
}

TEST_F(ServiceDocumentsTest, RefusedForms) {
  const std::string secret = "SECRET-TOKEN-TEXT";
  auto open_file = file("open", secret, 0644);
  auto group_file = file("group", secret, 0620);
  auto good = file("good", "x", 0600);
  // The target is acceptable by itself, so this case fails only because of the link.
  std::filesystem::create_symlink(good, dir_ + "/link");
  const std::vector<std::vector<std::string>> cases = {
      {"--env-file", open_file, "--config-file", good},
      {"--env-file", good, "--config-file", group_file},
      {"--env-file", dir_ + "/link", "--config-file", good},
      {"--env-file", dir_ + "/missing", "--config-file", good},
      {"--env-file", good},
      {"--env-file", good, "--config-file"},
      {"--bogus", good},
      {"--stdin", "extra"},
  };
  for (const auto& args : cases) {
    auto docs = read(args);
    // Must stop the test on failure, since error() may not be called on a result that holds a
    // value.
    ASSERT_FALSE(docs.has_value());
    EXPECT_EQ(docs.error().find(secret), std::string::npos);  // never a document's content
  }
}

TEST_F(ServiceDocumentsTest, DocumentsAsArgumentsAreRefusedWithTheWaysIn) {
  // Covers no arguments, the two bare documents, and the two with one more.
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"ENV-SECRET", "{}"}, {"ENV-SECRET", "{}", "x"}}) {
    auto docs = read(args);
    ASSERT_FALSE(docs.has_value());
    EXPECT_EQ(docs.error(), kDocumentWays);
  }
}

}  // namespace
}  // namespace kelvra::platform
