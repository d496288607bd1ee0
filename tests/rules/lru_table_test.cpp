#include "core/common/lru_table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvra {
namespace {

using namespace std::chrono_literals;

struct FakeClock {
  std::chrono::steady_clock::time_point t{};
  auto function() {
    return [this] { return t; };
  }
};

std::vector<int> keys_in_order(const LruTable<int, std::string>& table) {
  std::vector<int> keys;
  table.for_each([&](int key, const std::string&) { keys.push_back(key); });
  return keys;
}

TEST(LruTable, FullTableEvictsLeastRecentlyUsedAndReportsIt) {
  LruTable<int, std::string> table(3);
  std::vector<std::pair<int, LruRemoval>> removed;
  table.set_removal_observer(
      [&](const int& key, const std::string&, LruRemoval why) { removed.emplace_back(key, why); });
  table.insert(1, "one");
  table.insert(2, "two");
  table.insert(3, "three");
  ASSERT_NE(table.get(1), nullptr);  // 1 becomes most recent; 2 is now the oldest
  table.insert(3, "THREE");          // replacing keeps the size and refreshes 3
  EXPECT_EQ(removed.size(), 0u);
  table.insert(4, "four");
  EXPECT_EQ(removed, (std::vector<std::pair<int, LruRemoval>>{{2, LruRemoval::Evicted}}));
  EXPECT_EQ(keys_in_order(table), (std::vector<int>{4, 3, 1}));
  EXPECT_EQ(*table.get(3), "THREE");
  EXPECT_EQ(table.peek(2), nullptr);
  EXPECT_EQ(table.erase(4), std::optional<std::string>("four"));
  EXPECT_EQ(removed.size(), 1u);  // explicit erase is not reported
}

TEST(LruTable, EntriesExpireAfterLifetimeCountedFromLastUse) {
  FakeClock clock;
  LruTable<int, std::string> table(10, 10s, clock.function());
  std::vector<int> expired;
  table.set_removal_observer([&](const int& key, const std::string&, LruRemoval why) {
    EXPECT_EQ(why, LruRemoval::Expired);
    expired.push_back(key);
  });
  table.insert(1, "one");
  clock.t += 4s;
  table.insert(2, "two");
  clock.t += 5s;
  ASSERT_NE(table.get(1), nullptr);   // 9 s old: alive, renewed to now
  clock.t += 6s;                      // 1 last used 6 s ago, 2 stored 11 s ago
  EXPECT_EQ(table.peek(2), nullptr);  // expired even before a purge
  EXPECT_EQ(table.get(2), nullptr);
  EXPECT_EQ(expired, std::vector<int>{2});
  clock.t += 4s;  // exactly the lifetime since the last use of 1
  EXPECT_EQ(table.purge_expired(), 1u);
  EXPECT_TRUE(table.empty());
}

TEST(LruTable, PeekNeitherReordersNorRenews) {
  FakeClock clock;
  LruTable<int, std::string> table(2, 10s, clock.function());
  table.insert(1, "one");
  table.insert(2, "two");
  clock.t += 9s;
  ASSERT_NE(table.peek(1), nullptr);
  table.insert(3, "three");  // 1 is still the least recently used
  EXPECT_FALSE(table.contains(1));
  clock.t += 1s;
  EXPECT_FALSE(table.contains(2));  // peeking did not renew it either
}

TEST(LruTable, ZeroCapacityStoresNothing) {
  LruTable<int, std::string> table(0);
  EXPECT_EQ(table.insert(1, "one"), nullptr);
  EXPECT_TRUE(table.empty());
}

}  // namespace
}  // namespace kelvra
