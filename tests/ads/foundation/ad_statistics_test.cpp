/*
 * Exercises AdStatistics through the shared instance from AdStatsFixture, whose env moves a
 * virtual clock so timings come out as exact millisecond strings. Each test records counters,
 * timings and clicks, then takes a report with parameters(), which clears what it reported and
 * writes the store to disk. Clicks go through urlForClick, which starts the "pcl" timing and may
 * rewrite the URL, and addClickTrackingURL attaches a ticket to that timing. The store test works
 * on AdStatisticsCore directly, and the last test reloads the shared statistics from what was
 * saved.
 */
#include "ads/foundation/ad_statistics.h"

#include <gtest/gtest.h>

#include <regex>

#include "../ad_stats_fixture.h"
#include "ads/foundation/ad_settings.h"
#include "ads/signals/ad_signals.h"
#include "platform/core/clock.h"
#include "platform/core/notification_center.h"

using namespace flumora;

namespace {

// The fixture supplies stats(), env and savedStore(); the two helpers keep test bodies short.
struct AdStatisticsTest : ::testing::Test, flumora::testing::AdStatsFixture {
  // Dereferences without a check, so each literal passed here must parse as a URL.
  Url url(std::string_view text) { return *Url::fromString(text); }
  // Keys come back in the dictionary's own order, so a test can check the order of a report and
  // not only its contents.
  std::vector<std::string> keys(const Dictionary& d) {
    std::vector<std::string> out;
    for (auto k : d.keys()) out.emplace_back(k);
    return out;
  }
};

TEST_F(AdStatisticsTest, TwoReportsInARowClearWhatWasReported) {
  AdStatistics& s = stats();
  s.incrementAdRequestCount();
  s.startTimingNamed("ptime");
  s.startTimingNamed("prl");
  env.advance(0.25);
  s.endTimingNamed("prl");
  s.startTimingNamed("ppcl");
  env.advance(1.25);
  // The click ends ppcl, starts pcl and counts one click in pcc.
  s.urlForClick(url("http://click.test/c?x=1"));
  s.incrementPageNavigationCount();
  s.incrementSSLPageNavigationCount();
  s.incrementSSLPageNavigationCount();
  s.setBreakOutToBrowser();
  env.advance(2.0);

  // On the clock: ptime starts at 0; prl runs from 0 to 0.25 s (250); ppcl runs from 0.25 s to the
  // click at 1.5 s (1250); pcl starts at the click and is still open at 3.5 s (2000); ptime is
  // 3500.
  Dictionary first = s.parameters();
  // Order: session, timings in their order, then the counters in theirs.
  EXPECT_EQ(keys(first),
            (std::vector<std::string>{"session_id", "prl", "pcl", "ppcl", "pcrl", "ptime", "preqs",
                                      "pcbo", "plpnc", "plpsnc", "pcc"}));
  EXPECT_EQ(first.get("session_id").intValue(), int64_t(s.sessionId()));
  EXPECT_EQ(first.get("prl"), Value("250"));
  EXPECT_EQ(first.get("ppcl"), Value("1250"));
  EXPECT_EQ(first.get("pcl"), Value("2000"));  // still running: measured to now
  EXPECT_EQ(first.get("pcrl"), Value("0"));
  EXPECT_EQ(first.get("ptime"), Value("3500"));
  EXPECT_EQ(first.get("preqs").intValue(), 1);
  EXPECT_EQ(first.get("pcbo").intValue(), 1);
  EXPECT_EQ(first.get("plpnc").intValue(), 1);
  EXPECT_EQ(first.get("plpsnc").intValue(), 2);
  EXPECT_EQ(first.get("pcc").intValue(), 1);

  // The second report comes at 4.5 s. It keeps only the session, the running ptime and the request
  // count preqs, because the first report cleared the finished timings and the other counters.
  env.advance(1.0);
  Dictionary second = s.parameters();
  EXPECT_EQ(keys(second), (std::vector<std::string>{"session_id", "ptime", "preqs"}));
  EXPECT_EQ(second.get("ptime"), Value("4500"));
  EXPECT_EQ(second.get("session_id"), first.get("session_id"));
}

TEST_F(AdStatisticsTest, ClicksOnMessagesAndBlankPagesCountNothing) {
  AdStatistics& s = stats();
  // Each of these URLs comes back unchanged and starts no click timing.
  for (const char* text : {"about:blank", "admsg://x/click?ai=1", "adcmd://launch?url=x"}) {
    EXPECT_EQ(s.urlForClick(url(text)).absoluteString(), text);
  }
  EXPECT_FALSE(s.timingNamed("pcl"));
  EXPECT_EQ(keys(s.parameters()), std::vector<std::string>{"session_id"});
}

TEST_F(AdStatisticsTest, ClickTicketIsReportedAndSignalsGoIntoTheQuery) {
  AdStatistics& s = stats();
  // The ai value becomes the click ticket, which the next report carries as pai.
  Url prepared = s.urlForClick(url("http://click.test/aclk?ai=T1cket&x=2#frag"));
  // The signals item is appended bare, before the fragment.
  std::smatch m;
  std::string text = prepared.absoluteString();
  ASSERT_TRUE(std::regex_match(
      text, m, std::regex(R"(http://click\.test/aclk\?ai=T1cket&x=2&(sg1[A-Za-z0-9._~-]+)#frag)")))
      << text;
  EXPECT_TRUE(s.isTimingClick());
  // The click screen never shows: "pai" still reaches the next report.
  Dictionary report = s.parameters();
  EXPECT_EQ(report.get("pai"), Value("T1cket"));
  EXPECT_FALSE(report.contains("date"));

  // No ticket, or an empty one: no signals, no "pai".
  EXPECT_EQ(s.urlForClick(url("http://click.test/aclk?ai=")).absoluteString(),
            "http://click.test/aclk?ai=");
  EXPECT_EQ(s.urlForClick(url("http://click.test/aclk")).absoluteString(),
            "http://click.test/aclk");
  EXPECT_FALSE(s.parameters().contains("pai"));
}

TEST_F(AdStatisticsTest, PreClickTimeWithoutAClickIsDropped) {
  AdStatistics& s = stats();
  // ppcl survives only when a click ends it. Here none does, so neither way of reading includes
  // it, and the timing itself is discarded.
  s.startTimingNamed("ppcl");
  env.advance(1);
  EXPECT_FALSE(s.peekParameters().contains("ppcl"));
  EXPECT_FALSE(s.parameters().contains("ppcl"));
  EXPECT_FALSE(s.timingNamed("ppcl"));
}

TEST_F(AdStatisticsTest, BackgroundedClickReportsTheTimeSinceTheClick) {
  AdStatistics& s = stats();
  s.urlForClick(url("http://click.test/c"));
  // The timing reads 0 ms, but with the app backgrounded pcl reports the time since the click:
  // 4.25 s gives 4250.
  s.endTimingNamed("pcl");  // the screen closed after 0 s
  s.setClickBackgroundedApp();
  env.advance(4.25);
  Dictionary report = s.parameters();
  EXPECT_EQ(report.get("pcl").intValue(), 4250);
  EXPECT_EQ(report.get("pclb").intValue(), 1);
  EXPECT_FALSE(s.parameters().contains("pclb"));  // a flag is cleared by its report
}

TEST_F(AdStatisticsTest, NegativeBackgroundTimeIsClampedToZero) {
  AdStatistics& s = stats();
  s.urlForClick(url("http://click.test/c"));
  s.setClickBackgroundedApp();
  env.advance(2);
  s.endTimingNamed("pcl");
  // The wall clock was set back an hour after the click.
  auto& clock = const_cast<VirtualClock&>(static_cast<const VirtualClock&>(currentClock()));
  clock.setSecondsSince1970(clock.secondsSince1970() - 3600);
  // Now lies 3598 s before the click, so the time since it is negative; instead of a negative
  // number the report keeps the timing's own 2000.
  Dictionary report = s.parameters();
  // No background time: the timing's own text stands.
  EXPECT_EQ(report.get("pcl"), Value("2000"));
}

TEST_F(AdStatisticsTest, SessionNumberArithmeticStaysInRange) {
  struct Case {
    long r;
    uint32_t id;
  } cases[] = {{0, 0u}, {1, 0u}, {2, 2u}, {2147483647, 4294967293u}};
  // Exact outputs for small inputs and for the largest signed 32-bit input, whose result must
  // still fit in uint32_t.
  for (const Case& c : cases) EXPECT_EQ(AdStatistics::sessionIdFromRandom(c.r), c.id) << c.r;
}

TEST_F(AdStatisticsTest, ClickTicketFromTheClickServerOnly) {
  AdSettings settings = AdSettings::current();
  // Only a host equal to clicks.test or ending in ".clicks.test" counts as the click server.
  settings.clickServerDomainSuffix = "clicks.test";
  AdSettings previous = AdSettings::current();
  AdSettings::setCurrent(settings);
  AdStatistics& s = stats();
  // Starts pcl so the ticket has a timing to land on.
  s.urlForClick(url("http://x.test/c"));
  struct Case {
    const char* url;
    const char* pit;  // nullptr: nothing recorded
  } cases[] = {
      {"http://evilclicks.test/pcs/view?x", nullptr},  // not a subdomain
      {"http://clicks.test/abc", nullptr},             // path shorter than five characters
      {"http://ad.clicks.test/pcs/view", "/view"},
      {"https://clicks.test/aclk?sa=l", "k"},
  };
  // The ticket is the path from its fifth character on: "/pcs/view" gives "/view" and "/aclk"
  // gives "k". "/abc" has only four characters, so nothing is recorded.
  for (const Case& c : cases) {
    s.timingNamed("pcl")->removeValueForKey("pit");
    s.addClickTrackingURL(url(c.url));
    Value pit = s.timingNamed("pcl")->valueForKey("pit");
    if (c.pit) {
      EXPECT_EQ(pit, Value(c.pit)) << c.url;
    } else {
      EXPECT_TRUE(pit.isNull()) << c.url;
    }
  }
  // The last case's ticket goes out with the report, which also ends pcl.
  EXPECT_EQ(s.parameters().get("pit"), Value("k"));
  // Without a click timing there is nothing to attach the ticket to.
  s.addClickTrackingURL(url("http://clicks.test/aclk"));
  EXPECT_FALSE(s.timingNamed("pcl"));
  AdSettings::setCurrent(previous);
}

TEST_F(AdStatisticsTest, StoreAcceptsOnlyValuesOfTheNamedKind) {
  // Values of the wrong kind, null included, are ignored, so n keeps 3. addValue adds to the
  // stored number (3 + 4 = 7), or starts from zero for a missing key (0 + 2 = 2).
  AdStatisticsCore& core = stats().store();
  core.setNumber(Value(3), "n");
  core.setNumber(Value("7"), "n");
  core.setNumber(Value(), "n");
  EXPECT_EQ(core.numberForKey("n"), Value(3));
  core.setString(Value(5), "s");
  EXPECT_TRUE(core.stringForKey("s").isNull());
  EXPECT_EQ(core.addValue(4, "n"), 7);
  EXPECT_EQ(core.addValue(2, "never"), 2);
}

TEST_F(AdStatisticsTest, StoreIsOnDiskAfterEachReportAndOnBackground) {
  AdStatistics& s = stats();
  s.incrementAdRequestCount();
  s.incrementAdRequestCount();
  s.incrementClickCount();
  // Increments stay in memory until a report writes the store.
  EXPECT_FALSE(savedStore().contains("preqs"));  // nothing written yet
  s.parameters();
  Dictionary saved = savedStore();
  EXPECT_EQ(saved.get("preqs").intValue(), 2);
  // The reported click counter goes back to 0 on disk, while preqs keeps counting across reports.
  EXPECT_EQ(saved.get("pcc").intValue(), 0);  // the reported click is gone from disk too

  s.incrementAdRequestCount();
  // Entering the background, and later terminating, each write the store without a report.
  NotificationCenter::defaultCenter().postNotificationName(
      UIApplicationDidEnterBackgroundNotification);
  EXPECT_EQ(savedStore().get("preqs").intValue(), 3);
  s.incrementAdRequestCount();
  NotificationCenter::defaultCenter().postNotificationName(UIApplicationWillTerminateNotification);
  EXPECT_EQ(savedStore().get("preqs").intValue(), 4);

  // A new process's statistics start from what was saved.
  AdStatistics::releaseSharedStatistics();
  EXPECT_EQ(stats().adRequestCount(), 4);
}

}  // namespace
