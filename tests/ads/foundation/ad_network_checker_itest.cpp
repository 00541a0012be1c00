#include <gtest/gtest.h>

#include "ads/foundation/ad_network_checker.h"
#include "platform/net/testing/test_server.h"

using namespace flumora;

namespace {

// The watch reports through the platform's network monitor on the main loop;
// the loopback address can always be reached.
TEST(AdNetworkChecker, FirstReportOfTheWatchSetsTheType) {
  AdNetworkChecker::setHostName("127.0.0.1");
  AdNetworkChecker checker;
  checker.setEnabled(true);
  EXPECT_EQ(checker.changeCount(), 0u);
  ASSERT_TRUE(net::testing::runLoopUntil([&] { return checker.changeCount() > 0; }, 5.0));
  EXPECT_TRUE(checker.networkType() == AdNetworkChecker::kNetworkTypeLocal ||
              checker.networkType() == AdNetworkChecker::kNetworkTypeCellular)
      << checker.networkType();
  EXPECT_TRUE(checker.networkTypeString());
  checker.setEnabled(false);
  AdNetworkChecker::setHostName("");
}

}  // namespace
