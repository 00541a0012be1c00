/*
 * Tests the ad timing records and their manager against a virtual clock and a user-defaults file
 * in a temporary directory. A timing turns the span between start and end on the clock's counter
 * into whole milliseconds: while running it measures to the clock's present, and once ended the
 * value is fixed. The manager keeps one timing per category and saves them as dictionaries under
 * "ads_timing_" plus its name. A new manager on the same file loads them again, and the terminate
 * notification also saves them.
 */
#include "ads/signals/ad_timing.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "../../platform/core/temp_dir.h"
#include "platform/core/clock.h"
#include "platform/core/notification_center.h"
#include "platform/core/user_defaults.h"

using namespace flumora;
using flumora::testing::TempDir;

namespace {

TEST(AdTiming, MeasuresOnTheMonotonicClock) {
  ScopedVirtualClock clock(10.0);
  EXPECT_EQ(AdTiming::counter(), 10.0);
  auto t = AdTiming::initWithCategory("prl");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->elapsedMilliseconds(), 0u);  // never started
  t->end();                                 // ending a timing never started does nothing
  EXPECT_EQ(t->endSeconds(), 0.0);
  EXPECT_FALSE(t->isActive());

  t->start();
  EXPECT_TRUE(t->isActive());
  // 0.2505 s is 250.5 ms, which truncates to 250.
  clock.advance(0.2505);
  EXPECT_EQ(t->elapsedMilliseconds(), 250u);  // running: measured to now, truncated
  t->end();
  EXPECT_FALSE(t->isActive());
  clock.advance(5.0);
  EXPECT_EQ(t->elapsedMilliseconds(), 250u);  // ended: fixed
  EXPECT_EQ(t->elapsedMillisecondsString(), "250");
  t->end();  // ending again moves the end to now
  // The start stays at 10.0 and the new end is 15.2505, so 5.2505 s truncates to 5250.
  EXPECT_EQ(t->elapsedMilliseconds(), 5250u);

  t->start();  // restarts from any state
  EXPECT_EQ(t->endSeconds(), 0.0);
  EXPECT_TRUE(t->isActive());
  t->reset();
  EXPECT_EQ(t->startSeconds(), 0.0);
  EXPECT_EQ(t->elapsedMilliseconds(), 0u);
  // Without a category no timing is made.
  EXPECT_FALSE(AdTiming::initWithCategory(std::nullopt));
}

TEST(AdTiming, ElapsedEdgesFromSavedClockValues) {
  ScopedVirtualClock clock(100.0);
  struct Case {
    double start, end;
    uint32_t ms;
    const char* text;
  };
  const Case cases[] = {
      {10.0, 10.2505, 250, "250"},
      {1.0, 3000000.0, 2999999000u, "2999999000"},  // above INT32_MAX: never negative
      {1.0, 1e7, UINT32_MAX, "4294967295"},         // clamped
      {50.0, 40.0, 50000, "50000"},  // end before start counts as running: measured to now (100)
      {500.0, 0.0, 0, "0"},          // running since after the present (an earlier boot)
  };
  // Each case is restored from the saved dictionary form, so start and end come from storage and
  // not from start() and end(); the clock's 100 is the present for the running cases.
  for (const Case& c : cases) {
    auto t = AdTiming::initWithDictionaryRepresentation(
        Dictionary{{"category", "c"}, {"start", c.start}, {"end", c.end}});
    ASSERT_TRUE(t);
    EXPECT_EQ(t->elapsedMilliseconds(), c.ms) << c.start << " " << c.end;
    EXPECT_EQ(t->elapsedMillisecondsString(), c.text);
  }
}

TEST(AdTiming, ExtraValuesDictionaryFormCopyAndDescription) {
  AdTiming t("ppcl");
  EXPECT_EQ(t.dictionaryRepresentation(),
            (Dictionary{{"category", "ppcl"}, {"start", 0.0}, {"end", 0.0}}));
  t.setValue("x", "k");
  t.setValue(Value(), "k");  // no value: stores nothing, removes nothing
  EXPECT_EQ(t.valueForKey("k"), Value("x"));
  Dictionary snapshot = t.keysAndValues();
  t.setValue(2, "n");
  EXPECT_EQ(snapshot, (Dictionary{{"k", "x"}}));  // a copy
  EXPECT_EQ(t.dictionaryRepresentation().get("userData"), Value(Dictionary{{"k", "x"}, {"n", 2}}));

  // The copy is a separate object whose dictionary form, extra values included, equals the
  // original's.
  auto copy = t.copy();
  EXPECT_NE(copy.get(), &t);
  EXPECT_EQ(copy->dictionaryRepresentation(), t.dictionaryRepresentation());
  t.removeValueForKey("k");
  t.removeValueForKey("n");
  EXPECT_FALSE(t.dictionaryRepresentation().contains("userData"));  // only with extra values
  EXPECT_TRUE(std::regex_match(t.description(),
                               std::regex(R"(AdTiming \(0x[0-9a-f]+\): [\s\S]*ppcl[\s\S]*)")))
      << t.description();
  // A saved form without a category gives no timing.
  EXPECT_FALSE(AdTiming::initWithDictionaryRepresentation(Dictionary{{"start", 1.0}}));
}

// Each test gets a fresh temporary defaults file and a virtual clock set to 10.0, which start()
// and end() read.
class AdTimingManagerTest : public ::testing::Test {
 protected:
  TempDir tmp;
  // The path is kept so that a second defaults object can be opened on the same file to see what
  // reached storage.
  std::string path = tmp / "defaults.plist";
  std::shared_ptr<UserDefaults> defaults = UserDefaults::openAtPath(path);
  ScopedVirtualClock clock{10.0};
};

// The inner block ends the first manager's life before the second one loads.
TEST_F(AdTimingManagerTest, SavesUnderItsKeyAndANewManagerLoads) {
  {
    AdTimingManager shared("shared", defaults);
    EXPECT_EQ(shared.userDefaultsKey(), "ads_timing_shared");
    shared.addTimingWithCategory("ptime")->start();
    clock.advance(1.5);
    shared.timingForCategory("ptime")->end();
    auto prl = shared.addTimingWithCategory("prl");
    prl->setValue("v", "extra");
    shared.synchronize();
    // Saved and written to storage.
    auto onDisk = UserDefaults::openAtPath(path)->dictionaryForKey("ads_timing_shared");
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(onDisk->get("ptime"),
              Value(Dictionary{{"category", "ptime"}, {"start", 10.0}, {"end", 11.5}}));
    prl->start();  // changed after the last save: the teardown saves it
  }
  // Only the second manager's loading fills it, since it starts from the file alone.
  AdTimingManager again("shared", UserDefaults::openAtPath(path));
  EXPECT_EQ(again.categories(), (std::vector<std::string>{"prl", "ptime"}));
  EXPECT_EQ(again.timingForCategory("ptime")->elapsedMilliseconds(), 1500u);
  EXPECT_TRUE(again.timingForCategory("prl")->isActive());
  EXPECT_EQ(again.timingForCategory("prl")->valueForKey("extra"), Value("v"));
  // Another name reads another key, so it finds nothing.
  AdTimingManager other("other", UserDefaults::openAtPath(path));
  EXPECT_TRUE(other.timings().empty());
}

TEST_F(AdTimingManagerTest, SavesWhenTheApplicationTerminates) {
  AdTimingManager m("shared", defaults);
  m.addTimingWithCategory("ptime")->start();
  // Starting a timing saves nothing by itself.
  EXPECT_FALSE(UserDefaults::openAtPath(path)->dictionaryForKey("ads_timing_shared"));
  // The save happens during the post, because the file is read right after it.
  NotificationCenter::defaultCenter().postNotificationName(UIApplicationWillTerminateNotification);
  auto saved = UserDefaults::openAtPath(path)->dictionaryForKey("ads_timing_shared");
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->contains("ptime"));
}

TEST_F(AdTimingManagerTest, AddReplaceAndRemove) {
  AdTimingManager m("m", defaults);
  auto a = m.addTimingWithCategory("a");
  m.addTimingWithCategory("b");
  m.addTimingWithCategory("c");
  // A null timing is ignored, so only three categories exist.
  m.addTiming(nullptr);
  auto replacement = std::make_shared<AdTiming>("a");
  // A timing with the same category replaces the one already held.
  m.addTiming(replacement);
  EXPECT_EQ(m.timingForCategory("a"), replacement);
  EXPECT_EQ(m.timings().size(), 3u);
  m.removeTiming(a);  // by its category: removes the replacement too
  EXPECT_EQ(m.timingForCategory("a"), nullptr);
  // Categories that are not held are skipped without error.
  m.removeTimingsForCategories({"b", "missing"});
  EXPECT_EQ(m.categories(), (std::vector<std::string>{"c"}));
  m.removeTimingForCategory("c");
  m.addTimingWithCategory("d");
  m.removeAllTimings();
  EXPECT_TRUE(m.timings().empty());
}

// Entries that are not timing dictionaries, or that lack a category, are dropped on load.
TEST_F(AdTimingManagerTest, LoadStoresEachTimingUnderItsEntryKey) {
  defaults->setObject(
      Dictionary{{"renamed", Dictionary{{"category", "old"}, {"start", 3.0}, {"end", 4.0}}},
                 {"broken", "not a timing"},
                 {"nameless", Dictionary{{"start", 1.0}}}},
      "ads_timing_x");
  AdTimingManager m("x", defaults);
  EXPECT_EQ(m.categories(), (std::vector<std::string>{"renamed"}));
  // The timing is filed under the entry's key "renamed" while keeping its own category "old".
  EXPECT_EQ(m.timingForCategory("renamed")->category(), "old");
}

}  // namespace
