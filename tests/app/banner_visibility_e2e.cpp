// Banners that the user cannot see ask the ad network for nothing: in the
// real web engine on a virtual display, with the ad network's stand-in
// answering a 2 s refresh, a banner on the menu refreshes, stops asking while
// the Movies screen covers the menu (whose own banner goes on refreshing),
// and asks again as soon as the menu is back.

#include <gtest/gtest.h>

#include <string>

#include "ads/banner/ad_banner_loader.h"
#include "ads/banner/ad_banner_view.h"
#include "ads/foundation/ad_request.h"
#include "ads/foundation/ad_types.h"
#include "ads_world.h"
#include "app/content_screen.h"
#include "banner_events.h"
#include "platform/ui/alert.h"

using namespace flumora;
using namespace flumora::app;
using flumora::testing::BannerEvents;
using flumora::testing::settle;
using flumora::testing::waitFor;

namespace {

constexpr const char* kUnitId = "a14f2c96e03b7d5";    // the application's banners
constexpr const char* kMenuSlot = "0123456789abcde";  // the test's banner on the menu

TEST(BannerVisibilityE2E, ACoveredMenuAsksForNothingAndRefreshesOnItsReturn) {
  // Outlives the test, as the application does.
  auto& w = *new flumora::testing::AdsWorld({"--refresh", "2"}, [](AppConfig& c) {
    c.adUnitId = kUnitId;
    c.ads.refreshFloor = 1;
  });
  ASSERT_TRUE(w.started()) << "a stand-in or the application did not start";
  VantreoViewController& menu = w.menu();
  if (waitFor([] { return !ui::AlertView::visibleAlerts().empty(); }, 5)) {
    ui::AlertView::visibleAlerts()[0]->tapButtonAtIndex(0);
  }
  auto events = std::make_shared<BannerEvents>();
  auto banner = std::make_shared<AdBannerView>(ui::Rect(0, 60, 320, 50));
  banner->setAdUnitID(kMenuSlot);
  banner->setRootViewController(&menu);
  banner->setDelegate(events);
  menu.view()->addSubview(banner);
  banner->loadRequest(AdRequest::request());
  ASSERT_TRUE(waitFor([&] { return events->received >= 2; }, 20))
      << "the banner on the menu does not refresh (received " << events->received << ")";

  ASSERT_TRUE(menu.navigate("swapViews2:"));
  ASSERT_TRUE(waitFor([&] { return menu.presentedViewController() != nullptr; }, 5));
  auto* screen = dynamic_cast<ContentScreen*>(menu.presentedViewController());
  ASSERT_TRUE(screen && screen->bannerView());
  ASSERT_TRUE(
      waitFor([&] { return screen->bannerView()->loader()->state() == kAdStateShowingAd; }, 20));
  // A load that was under way when the screen came may still end.
  settle(2);
  std::string menuSlot = std::string("slotname=") + kMenuSlot;
  std::string screenSlot = std::string("slotname=") + kUnitId;
  size_t menuAsked = w.logged("/ads/ad", menuSlot);
  size_t screenAsked = w.logged("/ads/ad", screenSlot);
  int received = events->received;
  settle(8);
  EXPECT_EQ(w.logged("/ads/ad", menuSlot), menuAsked) << "the covered banner asked for ads";
  EXPECT_EQ(events->received, received);
  EXPECT_GE(w.logged("/ads/ad", screenSlot), screenAsked + 2)
      << "the screen's banner, which can be seen, stopped refreshing";

  screen->swapViews();
  ASSERT_TRUE(waitFor([&] { return menu.presentedViewController() == nullptr; }, 5));
  // Its refresh fell due long ago: it runs as soon as the menu shows.
  EXPECT_TRUE(waitFor([&] { return w.logged("/ads/ad", menuSlot) > menuAsked; }, 3))
      << "no refresh on the menu's return";
  EXPECT_TRUE(waitFor([&] { return events->received > received; }, 10));
  banner->removeFromSuperview();
}

}  // namespace
