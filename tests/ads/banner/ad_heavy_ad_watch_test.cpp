#include "ads/banner/ad_heavy_ad_watch.h"

#include <gtest/gtest.h>

using namespace flumora;

namespace {

constexpr uint64_t MiB = 1024 * 1024;

ui::PageCost cost(uint64_t bytes, double seconds) { return {bytes, seconds}; }

TEST(AdHeavyAdWatch, NetworkCountsFromTheAdsStartOnly) {
  AdHeavyAdWatch watch;
  watch.start(cost(10 * MiB, -1));  // what earlier ads of the view received
  EXPECT_FALSE(watch.check(cost(14 * MiB, -1), 1));
  auto why = watch.check(cost(14 * MiB + 1, -1), 2);
  ASSERT_TRUE(why);
  EXPECT_EQ(*why, "4.0 MiB of network");
}

TEST(AdHeavyAdWatch, ProcessorTimeInAnyThirtySecondsOrInAll) {
  struct Case {
    const char* what;
    double share;    // of a processor, every second
    double seconds;  // how long it runs
    bool heavy;
  } cases[] = {
      {"idle", 0, 120, false},
      {"under half a processor", 0.45, 120, false},
      {"over half a processor", 0.6, 40, true},
      {"just over half a processor", 0.55, 40,
       true},  // missed if sparse samples shorten the window
      {"a third of a processor for long", 0.34, 200, true},  // 60 s in all after 177 s
      {"a third of a processor for a while", 0.34, 170, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AdHeavyAdWatch watch;
    watch.start(cost(0, 100));  // the process had worked for other pages before
    bool heavy = false;
    // Sampled as the loader samples on a busy machine: late, so that the
    // window's start falls between two samples.
    const double step = AdHeavyAdWatch::kSampleInterval + 2;
    for (double t = step; t <= c.seconds && !heavy; t += step)
      heavy = bool(watch.check(cost(0, 100 + c.share * t), t));
    EXPECT_EQ(heavy, c.heavy);
  }
}

TEST(AdHeavyAdWatch, ABurstCountsWithinItsWindow) {
  AdHeavyAdWatch watch;
  watch.start(cost(0, -1));
  EXPECT_FALSE(watch.check(cost(0, -1), 0)) << "not measured yet";
  EXPECT_FALSE(watch.check(cost(0, 5), 1));  // known from here on: 5 s is the start
  EXPECT_FALSE(watch.check(cost(0, 5), 40));
  // Sixteen seconds of work within twenty.
  EXPECT_FALSE(watch.check(cost(0, 13), 50));
  auto why = watch.check(cost(0, 21), 60);
  ASSERT_TRUE(why);
  EXPECT_EQ(*why, "16 s of processor time in 30 s");
}

}  // namespace
