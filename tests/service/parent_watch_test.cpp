#include "platform/parent_watch.hpp"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace kelvra::platform {
namespace {

std::expected<WatchArguments, std::string> take(std::vector<const char*> argv) {
  return take_watch_argument(static_cast<int>(argv.size()), argv.data());
}

TEST(WatchArgument, IsTakenOutWhereverItStands) {
  auto before = take({"kelvra_service", "--watch-pid", "42", "--stdin"});
  ASSERT_TRUE(before);
  EXPECT_EQ(before->watch_pid, 42);
  EXPECT_EQ(before->rest, (std::vector<std::string>{"kelvra_service", "--stdin"}));
  auto after = take({"kelvra_service", "--env-file", "e", "--config-file", "c", "--watch-pid", "7"});
  ASSERT_TRUE(after);
  EXPECT_EQ(after->watch_pid, 7);
  EXPECT_EQ(after->rest.size(), 5u);
  auto none = take({"kelvra_service", "--stdin"});
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->watch_pid);
}

TEST(WatchArgument, RefusesWhatIsNoProcessId) {
  const std::vector<std::vector<const char*>> cases = {
      {"s", "--watch-pid"},
      {"s", "--watch-pid", ""},
      {"s", "--watch-pid", "0"},
      {"s", "--watch-pid", "-3"},
      {"s", "--watch-pid", "12x"},
      {"s", "--watch-pid", "99999999999"},
      {"s", "--watch-pid", "1", "--watch-pid", "2"},
  };
  for (const auto& argv : cases) {
    auto taken = take(argv);
    ASSERT_FALSE(taken) << argv.back();
    EXPECT_NE(taken.error().find("--watch-pid"), std::string::npos);
  }
}

TEST(ParentWatch, WatchesAnAncestorOnly) {
  EXPECT_TRUE(is_ancestor(::getppid()));
  EXPECT_TRUE(ParentWatch::open(::getppid()));
  // A child of this process is no ancestor: a pid that is not in the chain is refused.
  const pid_t child = ::fork();
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  auto refused = ParentWatch::open(child);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find(std::to_string(child)), std::string::npos);
}

// A grandchild watches its parent (the middle process) and kills it: the watch wakes
// and reports it gone. (ctest runs each test in a process of its own, so the forks here
// happen while this process has one thread.)
TEST(ParentWatch, SeesTheWatchedProcessEnd) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t middle = ::fork();
  if (middle == 0) {
    const pid_t middle_pid = ::getpid();
    if (::fork() == 0) {
      auto watch = ParentWatch::open(middle_pid);
      char verdict = 'x';
      if (watch) {
        ::kill(middle_pid, SIGKILL);
        pollfd entry{watch->descriptor(), POLLIN, 0};
        const bool woke = watch->descriptor() < 0 || ::poll(&entry, 1, 10000) == 1;
        verdict = woke && watch->gone() ? 'g' : 's';
      }
      (void)!::write(report[1], &verdict, 1);
      ::_exit(0);
    }
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(middle, 0);
  ::close(report[1]);
  char verdict = 0;
  ASSERT_EQ(::read(report[0], &verdict, 1), 1);
  ::close(report[0]);
  ::waitpid(middle, nullptr, 0);
  EXPECT_EQ(verdict, 'g');
}

}  // namespace
}  // namespace kelvra::platform
