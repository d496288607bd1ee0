// The heap is given back once a burst of work has drained, and only then.
#include <gtest/gtest.h>

#include "core/runtime/heap_release.hpp"

namespace kelvra {
namespace {

int releases = 0;
void count_release() noexcept { ++releases; }

TEST(HeapReleaseAfterBurst, GivesBackOnceEachBurstHasDrained) {
  struct Case {
    int running_at_peak;
    int expected_releases;
  };
  for (const Case c : {Case{2, 0}, Case{3, 1}, Case{10, 1}}) {
    releases = 0;
    runtime::HeapReleaseAfterBurst heap(3, count_release);
    for (int i = 0; i < c.running_at_peak; ++i) heap.enter();
    for (int i = 0; i < c.running_at_peak - 1; ++i) heap.leave();
    EXPECT_EQ(releases, 0) << "released while work still runs, peak " << c.running_at_peak;
    heap.leave();
    EXPECT_EQ(releases, c.expected_releases) << "peak " << c.running_at_peak;
  }
  releases = 0;
  runtime::HeapReleaseAfterBurst heap(2, count_release);
  for (int round = 0; round < 2; ++round) {
    heap.enter();
    heap.enter();
    heap.leave();
    heap.leave();
  }
  heap.enter();  // a quiet round after the bursts gives nothing back
  heap.leave();
  EXPECT_EQ(releases, 2);
}

}  // namespace
}  // namespace kelvra
