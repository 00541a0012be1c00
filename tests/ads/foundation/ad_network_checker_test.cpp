/*
 * Exercises AdNetworkChecker's bookkeeping without waiting on a live watch:
 * setNetworkTypeFromFlags feeds reachability flags straight in and each call is counted, while
 * enabling or an explicit start resets the type to unknown and keeps the count. The watched host
 * name is a static setting read by every checker, and sharedChecker hands back one instance.
 */
#include "ads/foundation/ad_network_checker.h"

#include <gtest/gtest.h>

using namespace flumora;

namespace {

// Reachability decides first: without it the type is not reachable and there is no text, whatever
// the cellular flag says; with it the cellular flag picks between the local and the cellular type
// and their texts.
TEST(AdNetworkChecker, NetworkTypeFromFlags) {
  struct Case {
    bool reachable, wwan;
    int32_t type;
    std::optional<std::string> text;
  } cases[] = {
      {true, false, AdNetworkChecker::kNetworkTypeLocal, "wi"},
      {true, true, AdNetworkChecker::kNetworkTypeCellular, "ed"},
      {false, false, AdNetworkChecker::kNetworkTypeNotReachable, std::nullopt},
      {false, true, AdNetworkChecker::kNetworkTypeNotReachable, std::nullopt},
  };
  AdNetworkChecker checker;
  EXPECT_EQ(checker.networkType(), AdNetworkChecker::kNetworkTypeUnknown);
  EXPECT_EQ(checker.networkTypeString(), std::nullopt);
  uint32_t changes = 0;
  for (const Case& c : cases) {
    checker.setNetworkTypeFromFlags({c.reachable, c.wwan});
    EXPECT_EQ(checker.networkType(), c.type);
    EXPECT_EQ(checker.networkTypeString(), c.text);
    // The count rises on every call, even the fourth, which leaves the type as the third call set
    // it.
    EXPECT_EQ(checker.changeCount(), ++changes);
  }
}

TEST(AdNetworkChecker, StartingAndStoppingResetTheType) {
  AdNetworkChecker checker;
  EXPECT_FALSE(checker.enabled());
  checker.setNetworkTypeFromFlags({true, false});
  checker.setEnabled(true);
  EXPECT_TRUE(checker.enabled());
  // Unknown until the watch reports, so requests carry no network type yet.
  EXPECT_EQ(checker.networkType(), AdNetworkChecker::kNetworkTypeUnknown);
  EXPECT_EQ(checker.networkTypeString(), std::nullopt);

  checker.setNetworkTypeFromFlags({true, true});
  checker.setEnabled(true);  // no change: the watch and its type stay
  EXPECT_EQ(checker.networkTypeString(), "ed");
  checker.startNetworkChecking();  // an explicit start does reset the type
  EXPECT_EQ(checker.networkType(), AdNetworkChecker::kNetworkTypeUnknown);
  EXPECT_TRUE(checker.enabled());

  checker.setNetworkTypeFromFlags({true, false});
  checker.setEnabled(false);
  EXPECT_FALSE(checker.enabled());
  EXPECT_EQ(checker.networkType(), AdNetworkChecker::kNetworkTypeUnknown);
  // Three flag calls (before enabling, after enabling and before stopping) make 3; setEnabled and
  // startNetworkChecking add nothing.
  EXPECT_EQ(checker.changeCount(), 3u);  // the count survives
}

TEST(AdNetworkChecker, WatchedHostIsASettingWithADefault) {
  EXPECT_EQ(AdNetworkChecker::hostName(), AdNetworkChecker::kDefaultHostName);
  AdNetworkChecker::setHostName("ads.example.test");
  EXPECT_EQ(AdNetworkChecker::hostName(), "ads.example.test");
  AdNetworkChecker::setHostName("");
  // An empty name is not kept; the default comes back in its place.
  EXPECT_EQ(AdNetworkChecker::hostName(), AdNetworkChecker::kDefaultHostName);
  EXPECT_TRUE(AdNetworkChecker::sharedChecker().enabled());  // enabled on first use
  EXPECT_EQ(&AdNetworkChecker::sharedChecker(), &AdNetworkChecker::sharedChecker());
}

}  // namespace
