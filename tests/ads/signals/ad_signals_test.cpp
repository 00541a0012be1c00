#include "ads/signals/ad_signals.h"

#include <gtest/gtest.h>

#include <regex>

#include "platform/core/device.h"
#include "platform/sim/sim_backend.h"

using namespace flumora;

namespace {

const std::regex kUnreserved("[A-Za-z0-9._~-]+");

// The click text tells a press on the clicked view, and how long before;
// presses elsewhere (counted for the request text) say nothing of it.
TEST(AdSignals, ClickTextSaysWhetherAndWhenTheClickedViewWasPressed) {
  sim::Environment env;
  AdSignals signals;
  std::string out;
  EXPECT_FALSE(signals.clickSignals("", 0.2, out));  // no ticket: nothing appended
  EXPECT_TRUE(out.empty());

  // Page "touch" messages are counted but are no press, and neither is a
  // press on another ad.
  signals.recordPageTouch(10, 20, -1);
  signals.recordPageTouch(-1, -1, -1);
  signals.recordPress();
  ASSERT_TRUE(signals.clickSignals("T1", std::nullopt, out));
  EXPECT_EQ(out, "sg1p0t2");
  EXPECT_EQ(signals.pressCount(), 1u);

  ASSERT_TRUE(signals.clickSignals("T1", 0.75, out));
  EXPECT_EQ(out, "sg1p1d750t2");
  EXPECT_TRUE(std::regex_match(out, kUnreserved));

  // A new request starts the page-touch count again.
  signals.recordRequest(4, "ads-sdk-i-v4.1.1");
  ASSERT_TRUE(signals.clickSignals("T2", 0.75, out));
  EXPECT_EQ(out, "sg1p1d750t0");
}

TEST(AdSignals, RequestTextIsOneKeyAndValueWithoutIdentifiers) {
  Device device;
  AdSignals signals;
  AdSignals other;
  signals.recordPress();
  signals.recordPageTouch(1, 2, 3);
  std::string out;
  ASSERT_NE(signals.requestSignals(out), 0);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(out, m, std::regex("sgs=([0-9a-f]{16})\\.1\\.1"))) << out;
  EXPECT_NE(m[1].str(), other.sessionToken());  // random per run, not derived from the device
  if (auto id = device.deviceIdentifier()) {
    EXPECT_EQ(out.find(*id), std::string::npos);
  }
}

TEST(AdSignals, EntryPointsReachTheSharedModule) {
  sim::Environment env;
  AdSignals& shared = AdSignals::shared();
  uint32_t touches = shared.pageTouchCount();
  ad_htg(5, -1, -1);
  EXPECT_EQ(shared.pageTouchCount(), touches + 1);
  ad_gig(4, "ads-sdk-i-v4.1.1");
  std::string click;
  EXPECT_TRUE(ad_gmcs("ai1", std::nullopt, click));
  EXPECT_NE(click.find("t0"), std::string::npos);
  std::string request;
  EXPECT_EQ(ad_gmrs(request), 1);
  EXPECT_EQ(request.rfind("sgs=", 0), 0u);
}

}  // namespace
