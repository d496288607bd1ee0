// Without a body key the service does not start, and says where the key belongs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.hpp"

namespace kelvra {
namespace {

namespace fs = std::filesystem;

// Returns what the command prints to standard output, or an empty string when the pipe cannot be
// opened. Lines longer than the buffer arrive in pieces and are joined again.
std::string run(const std::string& command) {
  std::array<char, 4096> buffer{};
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe)) out += buffer.data();
  ::pclose(pipe);
  return out;
}

TEST(ServiceBodyKey, WithoutAKeyFileTheServiceRefusesToStartAndSaysWhereTheKeyBelongs) {
  const kelvra::test::TempDir temp("kelvra-no-key");
  const std::string& folder = temp.path();
  // Both files the command line names exist and are private to the owner, leaving the key file as
  // the absent one.
  for (const char* name : {"env", "config"}) {
    std::ofstream(folder + "/" + name) << "{}";
    fs::permissions(folder + "/" + name, fs::perms::owner_read | fs::perms::owner_write);
  }
  const std::string service = KELVRA_BINARY_DIR "/service/kelvra_service";
  // Standard error is merged into the pipe, and the shell appends the service's exit status, so a
  // status of 1 shows up as rc=1.
  const std::string out =
      run("KELVRA_BODY_KEY_FILE=" + folder + "/missing.key KELVRA_PIPE_PATH=" + folder + "/pipe " + service +
          " --env-file " + folder + "/env --config-file " + folder + "/config 2>&1; echo rc=$?");
  // Empty output would pass this check, but the searches below would then fail.
  EXPECT_EQ(out.find("rc=0"), std::string::npos) << out;
  for (const char* part : {"missing.key", "/etc/kelvra/body.key", "KELVRA_BODY_KEY_FILE", "0600"})
    EXPECT_NE(out.find(part), std::string::npos) << part << " in " << out;
}

}  // namespace
}  // namespace kelvra
