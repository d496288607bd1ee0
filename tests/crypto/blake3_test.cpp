/*
 * Compares the project's BLAKE3 hash and key derivation with the b3sum command line tool. A helper
 * hands the input to the tool through a temporary file and returns its hex text, which the test
 * compares with its own output for several input and output lengths. Without the tool the test
 * skips itself.
 */
#include "core/crypto/blake3.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/bytes.hpp"

namespace kelvra::crypto {
namespace {

// Runs Debian's b3sum on `input` and returns its hex output, or "" when it is missing.
std::string b3sum(const std::string& args, const std::vector<std::uint8_t>& input) {
  // The process id keeps test processes running side by side apart. Within one process the path is
  // the same each time, so calls must not overlap.
  const auto path = std::filesystem::temp_directory_path() / ("kelvra_b3_" + std::to_string(::getpid()) + ".bin");
  // The stream is a temporary that closes at the end of this statement, so the bytes are on file
  // before the tool reads them.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(input.data()), std::streamsize(input.size()));
  const std::string cmd = "b3sum --no-names " + args + " '" + path.string() + "' 2>/dev/null";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  std::filesystem::remove(path);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

TEST(Blake3, MatchesB3sum) {
  if (std::system("command -v b3sum >/dev/null 2>&1") != 0) GTEST_SKIP() << "b3sum not installed";
  struct Case {
    const char* context;  // nullptr: plain hash
    std::size_t material_len;
    std::size_t out_len;
  };
  const Case cases[] = {
      {nullptr, 0, 32},
      {nullptr, 1025, 32},  // crosses a BLAKE3 chunk
      {"shadowsocks 2022 session subkey", 48, 16},
      {"shadowsocks 2022 session subkey", 64, 32},
      {"shadowsocks 2022 identity subkey", 64, 32},
  };
  std::uint32_t seed = 1;
  for (const auto& c : cases) {
    const auto material = test::random_bytes(c.material_len, seed++);
    std::vector<std::uint8_t> ours(c.out_len);
    std::string args = "--length " + std::to_string(c.out_len);
    if (c.context) {
      // Split the material to show that the parts are concatenated.
      const std::span<const std::uint8_t> all(material);
      const std::size_t half = all.size() / 2;
      blake3_derive_key(c.context, {all.first(half), all.subspan(half)}, ours);
      args += std::string(" --derive-key '") + c.context + "'";
    } else {
      // The plain hash takes no length argument, so out_len in these cases has to equal the size
      // it returns.
      const auto h = blake3_hash(material);
      ours.assign(h.begin(), h.end());
    }
    EXPECT_EQ(test::to_hex(ours), b3sum(args, material)) << (c.context ? c.context : "hash");
  }
}

}  // namespace
}  // namespace kelvra::crypto
