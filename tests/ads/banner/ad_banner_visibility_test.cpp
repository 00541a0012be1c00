// A banner refreshes only while it can be seen: each way of being out of
// sight holds the reload timer, the ad on show stays, and showing again
// picks the timer up where it was.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../banner_fixture.h"
#include "platform/ui/window.h"

using namespace flumora;
using namespace flumora::testing;

namespace {

class BannerVisibilityTest : public BannerTest {
 protected:
  BannerVisibilityTest() {
    server.respond("/ad", 200, "<p>ad</p>", {{"X-Ads-Refresh-Rate", "30"}});
    // The banner on a screen, as the application places it.
    env.window().setRootViewController(menu);
    menu->view()->addSubview(banner);
  }

  // The refresh under way runs to the shown ad.
  void completeRefresh() {
    awaitBuildPage();
    answerAd("/ad");
    awaitSettled();
    pageLoaded();
    ASSERT_EQ(state(), kAdStateShowingAd);
  }
  // The ad shown stays: its page, on show, and nothing new asked for.
  void expectAdKept(size_t adRequests, const char* why) {
    EXPECT_EQ(state(), kAdStateShowingAd) << why;
    EXPECT_EQ(requestsTo("/ad"), adRequests) << why;
    EXPECT_FALSE(loader().buildAdWebView()) << why;
    EXPECT_EQ(engineOf(*loader().webView()).lastHTML(), "<p>ad</p>") << why;
    EXPECT_FALSE(loader().webView()->isHidden()) << why;
  }

  std::shared_ptr<ui::ViewController> menu = std::make_shared<ui::ViewController>();
};

struct OutOfSight {
  const char* name;
  std::function<void()> hide, show;
};

TEST_F(BannerVisibilityTest, EveryWayOutOfSightHoldsTheRefreshAndADueOneRunsOnShowing) {
  ui::Rect placed = banner->frame();
  auto& backend = env.backend();
  std::vector<OutOfSight> ways = {
      {"banner hidden", [&] { banner->setHidden(true); }, [&] { banner->setHidden(false); }},
      {"screen hidden", [&] { menu->view()->setHidden(true); },
       [&] { menu->view()->setHidden(false); }},
      {"covered by a presented screen",
       [&] { menu->presentModalViewController(std::make_shared<ui::ViewController>(), false); },
       [&] { menu->dismissModalViewControllerAnimated(false); }},
      // 20 of its 50 points inside the window.
      {"mostly below the window", [&] { banner->setFrame(placed.offsetBy(0, 30)); },
       [&] { banner->setFrame(placed); }},
      {"out of the window", [&] { banner->removeFromSuperview(); },
       [&] { menu->view()->addSubview(banner); }},
      {"window minimised", [&] { backend.setWindowMinimized(env.window(), true); },
       [&] { backend.setWindowMinimized(env.window(), false); }},
  };
  showAd("/ad");
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    size_t asked = requestsTo("/ad");
    env.advance(10);
    way.hide();
    env.advance(100);
    expectAdKept(asked, "while out of sight");
    way.show();
    env.runPending();
    EXPECT_EQ(state(), kAdStateBuildingURL) << "the refresh that fell due runs on showing";
    completeRefresh();
    EXPECT_EQ(requestsTo("/ad"), asked + 1);
  }
}

TEST_F(BannerVisibilityTest, ShowingAgainGoesOnWithTheTimeThatWasLeft) {
  showAd("/ad");
  env.advance(10);
  banner->setHidden(true);
  env.advance(10);
  banner->setHidden(false);
  env.advance(9);
  expectAdKept(1, "29 s of 30 have passed, 10 of them out of sight");
  env.advance(1);
  EXPECT_EQ(state(), kAdStateBuildingURL);
  completeRefresh();

  // Out of sight and back within one pass: nothing changes.
  env.advance(10);
  banner->setHidden(true);
  banner->setHidden(false);
  env.advance(19);
  expectAdKept(2, "a blink is no pause");
  env.advance(1);
  EXPECT_EQ(state(), kAdStateBuildingURL);
}

TEST_F(BannerVisibilityTest, AnAdArrivingOutOfSightIsDueItsIntervalAfterArriving) {
  load();
  banner->setHidden(true);
  env.runPending();
  answerAd("/ad");
  awaitSettled();
  pageLoaded();
  env.advance(25);
  banner->setHidden(false);
  env.advance(4);
  expectAdKept(1, "25 s out of sight and 4 on show: 1 s is left");
  env.advance(1);
  EXPECT_EQ(state(), kAdStateBuildingURL);
}

TEST_F(BannerVisibilityTest, TheFirstLoadDoesNotWaitToBeSeen) {
  banner->setHidden(true);
  env.runPending();
  load();
  EXPECT_EQ(state(), kAdStateBuildingURL);
}

TEST_F(BannerVisibilityTest, OnlyTheBuildPageRunsItsTimersAtFullPaceWhenHidden) {
  load();
  EXPECT_FALSE(engineOf(*loader().buildAdWebView()).settings().throttlesTimersWhenHidden);
  answerAd("/ad");
  awaitSettled();
  EXPECT_TRUE(engineOf(*loader().webView()).settings().throttlesTimersWhenHidden);
}

}  // namespace
