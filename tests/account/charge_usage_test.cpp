/*
 * Checks how usage in bytes is charged against two quotas counted in KiB. charge_usage only
 * computes the resulting balance, so each case also confirms that the stored quota is unchanged.
 */
#include <gtest/gtest.h>

#include "core/account/account_reporter.hpp"

namespace kelvra::account {
namespace {

AccountReporter make(std::int64_t flow, std::int64_t pflow) {
  return AccountReporter("https://localhost", {}, {9, flow, pflow});
}

TEST(ChargeUsage, TakesWholeKibFromFlowFirstThenPflowNeverBelowZero) {
  struct Case {
    std::int64_t flow, pflow, usage;
    QuotaSync expected;
  };
  // 120 KiB empties the flow of 100 and takes the other 20 from pflow, leaving 30. Usage of 1023
  // bytes rounds down to nothing. A negative flow is a debt that pflow covers: -5 less 2 KiB is
  // -7, so 20 becomes 13.
  const Case cases[] = {
      {100, 50, 80 * 1024, {9, 20, 50}}, {100, 50, 120 * 1024, {9, 0, 30}}, {100, 50, 150 * 1024, {9, 0, 0}},
      {100, 50, 200 * 1024, {9, 0, 0}},  {100, 50, 0, {9, 100, 50}},        {100, 50, -1, {9, 100, 50}},
      {100, 50, 1023, {9, 100, 50}},     {-5, 20, 2 * 1024, {9, 0, 13}},    {-5, 3, 2 * 1024, {9, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.flow << "/" << c.pflow << " usage " << c.usage);
    auto link = make(c.flow, c.pflow);
    EXPECT_EQ(link.charge_usage(c.usage), c.expected);
    // Charging stores nothing.
    EXPECT_EQ(link.remaining_quota().total, c.flow + c.pflow);
    EXPECT_EQ(link.remaining_quota().flow, c.flow);
  }
}

TEST(ChargeUsage, QuotaSumsOutsideTheRangeSaturate) {
  // The two maxima would overflow when added, so the total stops at INT64_MAX.
  auto link = make(INT64_MAX, INT64_MAX);
  EXPECT_EQ(link.remaining_quota().total, INT64_MAX);
  EXPECT_EQ(link.charge_usage(INT64_MAX).flow, INT64_MAX - INT64_MAX / 1024);
}

}  // namespace
}  // namespace kelvra::account
