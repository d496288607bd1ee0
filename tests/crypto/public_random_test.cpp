#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "core/crypto/random.hpp"

namespace kelvra::crypto {
namespace {

using Salt = std::array<std::uint8_t, 32>;

Salt salt() {
  Salt s{};
  public_random_bytes(s);
  return s;
}

TEST(PublicRandom, NeverRepeatsAcrossBatchesAndSizes) {
  // Enough draws to cross several read-ahead batches, plus a request larger than one.
  std::set<Salt> seen;
  for (int i = 0; i < 1000; ++i) EXPECT_TRUE(seen.insert(salt()).second);
  std::vector<std::uint8_t> large(10000);
  public_random_bytes(large);
  EXPECT_NE(std::set<std::uint8_t>(large.begin(), large.end()).size(), 1u);
  // A method without salt or IV asks for nothing (an empty span, no storage behind it).
  public_random_bytes({});
  EXPECT_NE(salt(), salt());
}

TEST(PublicRandom, ForkedChildDrawsOtherValuesThanItsParent) {
  (void)salt();  // the parent's batch holds unread bytes when it forks
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const Salt s = salt();
    _exit(write(fds[1], s.data(), s.size()) == static_cast<ssize_t>(s.size()) ? 0 : 1);
  }
  close(fds[1]);
  const Salt mine = salt();
  Salt theirs{};
  EXPECT_EQ(read(fds[0], theirs.data(), theirs.size()), static_cast<ssize_t>(theirs.size()));
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(mine, theirs);
}

}  // namespace
}  // namespace kelvra::crypto
