#include "ads/banner/ad_heavy_ad_watch.h"

#include <gtest/gtest.h>

#include <vector>

using namespace flumora;

namespace {

constexpr uint64_t MiB = 1024 * 1024;

ui::PageCost cost(uint64_t bytes, double seconds, double measuredAt = -1) {
  return {bytes, seconds, measuredAt};
}

TEST(AdHeavyAdWatch, NetworkCountsFromTheAdsStartOnly) {
  AdHeavyAdWatch watch;
  watch.start(cost(10 * MiB, -1));  // what earlier ads of the view received
  EXPECT_FALSE(watch.check(cost(14 * MiB, -1), 1));
  auto why = watch.check(cost(14 * MiB + 1, -1), 2);
  ASSERT_TRUE(why);
  EXPECT_EQ(*why, "4.0 MiB of network");
}

// A response that is still coming cannot be counted: within its limit it
// keeps the samples at the full pace, past it the ad is too heavy.
TEST(AdHeavyAdWatch, AResponseThatGoesOnAndOnIsTooMuchNetwork) {
  AdHeavyAdWatch watch;
  watch.start(cost(0, 1));
  ui::PageCost now = cost(0, 1, 5);
  now.openResponseSeconds = AdHeavyAdWatch::kOpenResponseLimit;
  EXPECT_FALSE(watch.check(now, 5));
  now = cost(0, 1, 10);
  now.openResponseSeconds = AdHeavyAdWatch::kOpenResponseLimit - 1;
  EXPECT_FALSE(watch.check(now, 10));
  EXPECT_EQ(watch.nextInterval(), AdHeavyAdWatch::kSampleInterval) << "a stream is no rest";
  now = cost(0, 1, 15);
  now.openResponseSeconds = AdHeavyAdWatch::kOpenResponseLimit + 1;
  auto why = watch.check(now, 15);
  ASSERT_TRUE(why);
  EXPECT_NE(why->find("network it cannot count"), std::string::npos) << *why;
}

// A page whose process does not answer is hung, whether it answered before
// or never did; an answer a moment late is no hang.
TEST(AdHeavyAdWatch, APageThatLeavesTheQuestionUnansweredIsHung) {
  struct Case {
    const char* what;
    double seconds;  // measured so far (negative: never answered)
    double unanswered;
    bool hung;
  } cases[] = {
      {"answering", 2, 0, false},
      {"a moment late", 2, AdHeavyAdWatch::kUnansweredLimit - 0.5, false},
      {"stopped answering", 2, AdHeavyAdWatch::kUnansweredLimit, true},
      {"never answered", -1, 9, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AdHeavyAdWatch watch;
    watch.start(cost(0, c.seconds < 0 ? -1 : 1));
    ui::PageCost now = cost(0, c.seconds, 5);
    now.unansweredSeconds = c.unanswered;
    auto why = watch.check(now, 10);
    EXPECT_EQ(bool(why), c.hung) << why.value_or("");
    if (why) {
      EXPECT_NE(why->find("no answer from its page"), std::string::npos) << *why;
    }
    // An open question keeps the samples coming at the full pace.
    if (!why && c.unanswered > 0) {
      EXPECT_EQ(watch.nextInterval(), AdHeavyAdWatch::kSampleInterval);
    }
  }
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

// Each sample wakes the application and the ad's page process: an ad at rest
// is sampled ever more rarely, one that works or downloads often again.
TEST(AdHeavyAdWatch, AnAdAtRestIsSampledRarelyAndOftenAgainOnceItWorks) {
  AdHeavyAdWatch watch;
  watch.start(cost(0, 10));
  double t = 0, used = 10;
  std::vector<double> gaps;
  auto sample = [&](uint64_t bytes) {
    t += watch.nextInterval();
    EXPECT_FALSE(watch.check(cost(bytes, used), t));
    gaps.push_back(watch.nextInterval());
  };
  for (int i = 0; i < 5; ++i) sample(0);  // at rest
  used += 3;                              // works for a while
  sample(0);
  sample(0);
  sample(1024 * 1024);  // downloads
  // The first sample has nothing to compare with: no rest is assumed.
  EXPECT_EQ(gaps, (std::vector<double>{5, 10, 20, 30, 30, 5, 10, 5}));
}

// An engine may answer the processor question a moment after it is asked:
// a reading counts at the time it was measured. Read late after a long gap
// and placed at the time it was read, 30 s of a modest ad's work would land
// in a 5 s gap and make it look heavy.
TEST(AdHeavyAdWatch, AReadingCountsAtTheTimeItWasMeasured) {
  AdHeavyAdWatch watch;
  watch.start(cost(0, 0, 0));
  const double share = 0.4;  // under half a processor, under 60 s in all: never heavy
  double previous = 0;
  double t = 0;
  for (double gap : {30, 30, 5, 5, 5, 5, 5, 5, 5, 5, 30, 5, 5, 5}) {
    t += gap;
    // Read at t, measured when the last sample asked.
    auto why = watch.check(cost(0, share * previous, previous), t);
    EXPECT_FALSE(why) << "at " << t << ": " << why.value_or("");
    previous = t;
  }
}

}  // namespace
