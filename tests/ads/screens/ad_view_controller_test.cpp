// The full-screen base on the simulated backend: where a screen is presented
// from, what presenting and relinquishing change for the host, the banners,
// the status bar and the idle timer, and the orientations an ad allows.

#include "ads/screens/ad_view_controller.h"

#include "../ad_screen_fixture.h"
#include "ads/banner/ad_banner_loader.h"
#include "ads/foundation/ad_notification_center.h"
#include "ads/foundation/ad_settings.h"
#include "platform/core/log.h"
#include "platform/core/run_loop.h"
#include "platform/ui/web_view.h"

using namespace flumora;
using flumora::testing::AdScreenTest;
using Events = std::vector<std::string>;

namespace {

// Tests the AdViewController base on the shared AdScreenTest fixture through PlainScreen, a
// subclass that only adds a way to listen to one web view's settings. present() puts a screen over
// a given controller, heard() returns the delegate callbacks and notices() the will-present and
// did-relinquish notifications, while env.advance runs the deferred dismissal. Together the tests
// cover several points: the first screen up hides the status bar and disables the idle timer, and
// relinquishing restores what the host had; nested screens only add to openScreenCount; repeated
// relinquishing dismisses once; a refused presentation is undone; banners resume refreshing only
// when the count returns to zero. kWill and kDid hold the two notification names so notices() can
// be compared as strings.
const std::string kWill(AdViewControllerWillPresentFullScreen);
const std::string kDid(AdViewControllerDidRelinquishFullScreen);

// The base alone, with a web view of its own for the "settings" message.
struct PlainScreen : AdViewController {
  PlainScreen() : AdViewController(createPrivateData()) {}
  // observeSettingsOf ties the screen to this one web view, and settings posted by any other
  // sender are ignored.
  void listenTo(const std::shared_ptr<ui::WebView>& web) { observeSettingsOf(web); }
};

// Registering the fixture's delegate manager is what routes willPresentScreen and the dismiss
// events to heard().
std::shared_ptr<PlainScreen> makeScreen(const std::shared_ptr<AdDelegateManager>& manager) {
  auto s = std::make_shared<PlainScreen>();
  s->setDelegateManager(manager);
  return s;
}

// Only the exact lowercase words any, portrait and landscape map, to 1, 2 and 3; any other text,
// whatever its case or spacing, gives 0. Code 1 allows all four rotations, 2 the two portraits and
// 3 the two landscapes.
TEST(AdViewControllerOrientation, WordsGiveCodesAndCodesGiveRotations) {
  EXPECT_EQ(AdViewController::orientationFromString("any"), 1);
  EXPECT_EQ(AdViewController::orientationFromString("portrait"), 2);
  EXPECT_EQ(AdViewController::orientationFromString("landscape"), 3);
  for (const char* other : {"Portrait", "", "sideways", "any "}) {
    EXPECT_EQ(AdViewController::orientationFromString(other), 0) << other;
  }

  using O = InterfaceOrientation;
  struct Row {
    int code;
    bool portrait, upsideDown, right, left;
  } rows[] = {
      {1, true, true, true, true},
      {2, true, true, false, false},
      {3, false, false, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    PlainScreen s;
    s.setSupportedOrientations(row.code);
    EXPECT_EQ(s.supportedOrientations(), row.code);
    EXPECT_EQ(s.shouldAutorotateToInterfaceOrientation(O::Portrait), row.portrait);
    EXPECT_EQ(s.shouldAutorotateToInterfaceOrientation(O::PortraitUpsideDown), row.upsideDown);
    EXPECT_EQ(s.shouldAutorotateToInterfaceOrientation(O::LandscapeRight), row.right);
    EXPECT_EQ(s.shouldAutorotateToInterfaceOrientation(O::LandscapeLeft), row.left);
    s.setSupportedOrientations(0);  // "none" keeps the setting
    EXPECT_EQ(s.supportedOrientations(), row.code);
  }
  EXPECT_EQ(PlainScreen().supportedOrientations(), 1) << "a new screen allows every orientation";
}

TEST_F(AdScreenTest, SettingsFromTheScreensOwnPageChangeItsOrientations) {
  auto screen = makeScreen(manager);
  auto own = std::make_shared<ui::WebView>();
  auto other = std::make_shared<ui::WebView>();
  screen->listenTo(own);
  auto settings = [&](const std::shared_ptr<ui::WebView>& from, const char* value) {
    AdNotificationCenter::defaultCenter().postNotificationName(
        "settings", from, Dictionary{{"supportedorientations", value}});
  };
  settings(own, "landscape");
  EXPECT_EQ(screen->supportedOrientations(), 3);
  settings(other, "portrait");
  EXPECT_EQ(screen->supportedOrientations(), 3) << "another page's settings are not ours";
  settings(own, "Portrait");
  EXPECT_EQ(screen->supportedOrientations(), 3) << "an unknown word leaves the setting";
  settings(own, "portrait");
  EXPECT_EQ(screen->supportedOrientations(), 2);
}

// Asked to present from the menu, the screen goes over content, which the menu already shows, and
// becomes the window's top controller.
TEST_F(AdScreenTest, GoesOverTheScreenShowingAndGivesEverythingBackWhenRelinquished) {
  auto screen = makeScreen(manager);
  std::weak_ptr<PlainScreen> alive = screen;
  // The banner's root screen is the menu, which already presents a content screen.
  present(*screen, *menu);
  EXPECT_EQ(screen->presentingViewController(), content.get());
  EXPECT_EQ(menu->presentedViewController(), content.get());
  EXPECT_EQ(env.window().topViewController(), screen.get());
  EXPECT_TRUE(screen->view()->isUserInteractionEnabled()) << "enabled once it has appeared";
  EXPECT_EQ(notices(), Events{kWill});
  EXPECT_EQ(heard(), Events{"willPresentScreen"});
  EXPECT_EQ(AdViewController::openScreenCount(), 1);
  EXPECT_TRUE(ui::Application::shared().isStatusBarHidden());
  EXPECT_TRUE(ui::Application::shared().isIdleTimerDisabled());
  EXPECT_TRUE(env.backend().idleTimerDisabled);

  screen.reset();
  env.runPending();
  ASSERT_FALSE(alive.expired()) << "a presented screen keeps itself alive";
  // The dismissal runs at advance(1). After it, willDismissScreen and didDismissScreen are heard,
  // the screen's hold on itself ends and the count falls from 1 to 0.
  alive.lock()->relinquishScreen();
  env.advance(1);
  EXPECT_EQ(notices(), (Events{kDid}));
  EXPECT_EQ(heard(), (Events{"willDismissScreen", "didDismissScreen"}));
  EXPECT_TRUE(alive.expired()) << "released once dismissed";
  EXPECT_EQ(AdViewController::openScreenCount(), 0);
  EXPECT_FALSE(ui::Application::shared().isStatusBarHidden());
  EXPECT_FALSE(ui::Application::shared().isIdleTimerDisabled());
  EXPECT_EQ(menu->presentedViewController(), content.get()) << "the content screen stays";
}

// The host had the status bar hidden and the idle timer off before presenting. statusBarWasHidden
// records that, so relinquishing leaves both as they were instead of turning them back on.
TEST_F(AdScreenTest, SettingsTheHostHadBeforeAreKept) {
  ui::Application::shared().setStatusBarHidden(true);
  ui::Application::shared().setIdleTimerDisabled(true);
  auto screen = makeScreen(manager);
  present(*screen, *content);
  EXPECT_TRUE(screen->statusBarWasHidden());
  screen->relinquishScreen();
  env.advance(1);
  EXPECT_TRUE(ui::Application::shared().isStatusBarHidden());
  EXPECT_TRUE(ui::Application::shared().isIdleTimerDisabled());
}

TEST_F(AdScreenTest, DoneAndCloseTogetherDismissOnce) {
  auto screen = makeScreen(manager);
  present(*screen, *content);
  heard();
  notices();
  screen->relinquishScreen();  // "Done"
  screen->relinquishScreen();  // the page's "close", same moment
  env.advance(1);
  screen->relinquishScreen();  // and once more after the dismissal
  env.advance(1);
  EXPECT_EQ(heard(), Events{"willDismissScreen"});
  EXPECT_EQ(notices(), Events{kDid});
  EXPECT_EQ(AdViewController::openScreenCount(), 0);
  EXPECT_EQ(menu->presentedViewController(), content.get()) << "the screen underneath stays";
  EXPECT_EQ(env.window().topViewController(), content.get());
}

// Only the first screen up, the one isFirstAdViewController reports, tells the delegate and hides
// the status bar. A screen presented over it sends no events and only adds to openScreenCount.
TEST_F(AdScreenTest, ANestedScreenLeavesTheHostAloneAndBannersWaitForTheLast) {
  auto first = makeScreen(manager);
  auto second = makeScreen(manager);
  present(*first, *content);
  heard();
  ui::Application::shared().setStatusBarHidden(false);  // to see that the second leaves it
  present(*second, *first);
  EXPECT_EQ(second->presentingViewController(), first.get());
  EXPECT_FALSE(second->isFirstAdViewController());
  EXPECT_TRUE(first->isFirstAdViewController());
  EXPECT_EQ(heard(), Events{});
  EXPECT_FALSE(ui::Application::shared().isStatusBarHidden());
  EXPECT_EQ(AdViewController::openScreenCount(), 2);

  second->relinquishScreen();
  env.advance(1);
  EXPECT_EQ(AdViewController::openScreenCount(), 1) << "banners stay paused";
  EXPECT_EQ(heard(), Events{});
  EXPECT_EQ(content->presentedViewController(), first.get());

  // Relinquishing the outer screen takes an inner one still up with it.
  present(*second, *first);
  EXPECT_EQ(AdViewController::openScreenCount(), 1) << "a screen is presented once";
  auto third = makeScreen(manager);
  present(*third, *first);
  EXPECT_EQ(AdViewController::openScreenCount(), 2);
  // Relinquishing first also dismisses third. The count drops from 2 to 0, and only one
  // willDismissScreen is heard.
  first->relinquishScreen();
  env.advance(1);
  EXPECT_EQ(AdViewController::openScreenCount(), 0);
  EXPECT_FALSE(third->isPresented());
  EXPECT_EQ(heard(), Events{"willDismissScreen"});
  EXPECT_EQ(menu->presentedViewController(), content.get());
}

TEST_F(AdScreenTest, APresentationThePlatformRefusesIsUndone) {
  std::vector<std::string> log;
  setLogSink([&](std::string_view line) { log.emplace_back(line); });
  auto screen = makeScreen(manager);
  std::weak_ptr<PlainScreen> alive = screen;
  // Already presented by another screen: the platform will not present it again.
  auto elsewhere = std::make_shared<ui::ViewController>();
  // The platform refuses to present a screen that elsewhere already presents. The base then undoes
  // each step: the banners get kWill then kDid, the delegate gets willPresentScreen then
  // willDismissScreen, the host settings and count go back, and one line is logged.
  elsewhere->presentModalViewController(screen, false);
  notices();
  screen->presentFromViewController(content.get());
  env.advance(1);
  setLogSink(nullptr);
  EXPECT_EQ(notices(), (Events{kWill, kDid})) << "the banners paused and resumed";
  EXPECT_EQ(heard(), (Events{"willPresentScreen", "willDismissScreen"}));
  EXPECT_FALSE(ui::Application::shared().isStatusBarHidden());
  EXPECT_FALSE(ui::Application::shared().isIdleTimerDisabled());
  EXPECT_EQ(AdViewController::openScreenCount(), 0);
  EXPECT_FALSE(screen->isPresented());
  EXPECT_EQ(log, Events{"<Ads> The ad screen could not be presented."});
  elsewhere->dismissModalViewControllerAnimated(false);
  screen.reset();
  endPass();
  EXPECT_TRUE(alive.expired()) << "no self-reference left behind";
}

TEST_F(AdScreenTest, WithoutAPresenterOnlyALogLine) {
  std::vector<std::string> log;
  setLogSink([&](std::string_view line) { log.emplace_back(line); });
  auto screen = makeScreen(manager);
  // A null presenter stops at the log line, so there is no notification, no delegate event and
  // nothing to undo.
  screen->presentFromViewController(nullptr);
  setLogSink(nullptr);
  EXPECT_EQ(log, Events{"<Ads> No UIViewController supplied to the ad.  Cannot continue."});
  EXPECT_EQ(notices(), Events{});
  screen.reset();
  EXPECT_EQ(heard(), Events{}) << "a screen never shown is never dismissed";
}

TEST_F(AdScreenTest, LeavingTheApplicationWhileUpTellsTheHostAtDisappearance) {
  auto screen = makeScreen(manager);
  present(*screen, *content);
  // With appClosing_ set while the screen is up, the dismissal adds willLeaveApplication after
  // willDismissScreen.
  screen->private_()->appClosing_ = true;
  heard();
  screen->relinquishScreen();
  env.advance(1);
  EXPECT_EQ(heard(), (Events{"willDismissScreen", "willLeaveApplication"}));
}

TEST_F(AdScreenTest, BannersRefreshAgainOnlyAfterTheLastScreenEvenOnesMadeWhileOneWasUp) {
  AdSettings saved = AdSettings::current();
  AdSettings unreachable = saved;
  // Port 1 on localhost makes the banner's load fail, which would start its reload timer. The test
  // watches that timer: it stays off while first and a nested second are up, and starts only when
  // first, the last screen, goes.
  unreachable.scriptHost = unreachable.adServerHost = "127.0.0.1:1";
  AdSettings::setCurrent(unreachable);
  auto first = makeScreen(manager);
  present(*first, *content);
  // A banner made now never heard the screen come up; its failed load
  // would schedule the next attempt.
  auto late = std::make_shared<AdBannerView>(ui::Rect(0, 0, 320, 50));
  late->setRootViewController(content.get());
  late->loadRequest(nullptr);
  // Waits up to 10 seconds of run-loop time for either failure state.
  ASSERT_TRUE(RunLoop::main().runUntil(
      [&] {
        int state = late->loader()->state();
        return state == kAdStateScriptFailed || state == kAdStateFailed;
      },
      10));
  auto refreshing = [&] {
    const auto& t = late->loader()->reloadTimer();
    return t && t->isValid();
  };
  EXPECT_FALSE(refreshing()) << "paused while a screen is up";
  auto second = makeScreen(manager);
  present(*second, *first);
  second->relinquishScreen();
  env.advance(1);
  EXPECT_FALSE(refreshing()) << "the first screen is still up";
  first->relinquishScreen();
  env.advance(1);
  EXPECT_TRUE(refreshing());
  // AdSettings is global, so the saved settings are put back.
  AdSettings::setCurrent(saved);
}

}  // namespace
