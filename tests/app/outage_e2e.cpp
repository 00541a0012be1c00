// The application in the real web engine on a virtual display while the ad
// network and the content sites go away in the middle of a session and come
// back on the same ports: nothing crashes, the menu's failed load shows the
// no-internet alert while a content screen shows nothing, the banners keep
// their retry schedule, backing off, and show ads again once the ad network
// is back, with no restart of the application. The tests share one launch
// and run in the order written.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ads/banner/ad_banner_loader.h"
#include "ads/banner/ad_banner_view.h"
#include "ads/foundation/ad_request_error.h"
#include "ads/foundation/ad_types.h"
#include "ads/foundation/ad_web_view.h"
#include "ads_world.h"
#include "app/app_config.h"
#include "app/content_screen.h"
#include "app/page_loading.h"
#include "app/vantreo_view_controller.h"
#include "banner_events.h"
#include "platform/ui/alert.h"

using namespace flumora;
using namespace flumora::app;
using flumora::testing::BannerEvents;
using flumora::testing::evaluate;
using flumora::testing::secondsBetween;
using flumora::testing::settle;
using flumora::testing::waitFor;

namespace {

// The loader's timing for the test: the stand-in names a 1-second refresh,
// failures back off from it, doubling, up to 4 seconds.
constexpr double kRefresh = 1;
constexpr double kBackoffCap = 4;
constexpr const char* kNoInternetTitle = "OOOPS! :(";

size_t alertsTitled(const std::string& title) {
  size_t n = 0;
  for (const auto& a : ui::AlertView::visibleAlerts()) n += a->title() == title;
  return n;
}

// Critical warnings of GLib and GTK in this process, counted on their way
// to the log.
int& criticals() {
  static int count = 0;
  return count;
}

GLogWriterOutput countCriticals(GLogLevelFlags level, const GLogField* fields, gsize n,
                                gpointer data) {
  if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR)) ++criticals();
  return g_log_writer_default(level, fields, n, data);
}

struct World : flumora::testing::AdsWorld {
  // The menu's banner reports to the test (the menu itself sets no delegate).
  std::shared_ptr<BannerEvents> menuEvents = std::make_shared<BannerEvents>();
  // The content screen's banner, opened during the outage.
  std::shared_ptr<BannerEvents> screenEvents = std::make_shared<BannerEvents>();

  World()
      : AdsWorld({"--refresh", std::to_string(int(kRefresh))}, [](AppConfig& c) {
          c.ads.fallbackReloadInterval = kRefresh;
          c.ads.backoffCap = kBackoffCap;
          c.ads.buildTimeout = 8;
          c.ads.renderTimeout = 8;
          c.ads.refreshFloor = kRefresh;
          c.ads.fetchTimeout = 3;
        }) {}
  ContentScreen* screen() { return dynamic_cast<ContentScreen*>(menu().presentedViewController()); }
};

World& world() {
  static World* w = [] {
    g_log_set_writer_func(countCriticals, nullptr, nullptr);
    return new World();  // outlives every test
  }();
  return *w;
}

class OutageE2E : public ::testing::Test {
 protected:
  World& w = world();
  void SetUp() override {
    ASSERT_TRUE(w.started()) << "the stand-ins or the application did not start";
  }
  void picture(const std::string& name) {
    if (const char* folder = std::getenv("FLUMORA_SCREENSHOT_DIR")) {
      g_mkdir_with_parents(folder, 0755);
      w.backend->screenshot(*w.delegate->window(),
                            std::string(folder) + "/outage-" + name + ".png");
    }
  }
  // The banner's web view shows an ad page of the stand-in.
  static bool showsAd(const std::shared_ptr<AdBannerView>& banner) {
    return banner && !banner->webView()->isHidden() &&
           evaluate(*banner->webView(), "document.querySelector('#ad-link') ? 'ad' : ''") == "ad";
  }
};

TEST_F(OutageE2E, BeforeTheOutageTheMenuShowsItsPageAndAnAd) {
  VantreoViewController& menu = w.menu();
  if (waitFor([] { return !ui::AlertView::visibleAlerts().empty(); }, 5)) {
    ui::AlertView::visibleAlerts()[0]->tapButtonAtIndex(0);  // the welcome notice
  }
  ASSERT_TRUE(waitFor([&] { return menu.bannerView() && pagesLoaded(menu); }));
  menu.bannerView()->setDelegate(w.menuEvents);
  ASSERT_TRUE(waitFor([&] { return menu.bannerView()->loader()->state() == kAdStateShowingAd; }));
  EXPECT_TRUE(showsAd(menu.bannerView()));
  EXPECT_EQ(menu.bannerView()->loader()->reloadSeconds(), kRefresh);
}

TEST_F(OutageE2E, DuringTheOutageTheMenuAlertsTheScreenStaysQuietAndBannersBackOff) {
  VantreoViewController& menu = w.menu();
  w.ads->stop();
  w.sites->stop();
  auto outage = BannerEvents::Clock::now();

  // The menu page's own reload fails: the no-internet alert, with its text.
  evaluate(*menu.theWebView(), "location.reload(); 'reloading'");
  ASSERT_TRUE(waitFor([] { return alertsTitled(kNoInternetTitle) == 1; })) << "no alert";
  auto alert = ui::AlertView::visibleAlerts().back();
  EXPECT_EQ(alert->message(),
            "Flumora didn't detect an internet connection. This app requires internet, please "
            "check your connection.");
  picture("menu-alert");
  EXPECT_TRUE(menu.activity()->isAnimating()) << "a failed load leaves the indicator spinning";
  alert->tapButtonAtIndex(0);
  ASSERT_TRUE(waitFor([] { return alertsTitled(kNoInternetTitle) == 0; }, 5));

  // A content screen opened now reports nothing: its page stays invisible
  // and its indicator spins; its banner fails.
  ASSERT_TRUE(menu.navigate("swapViews6:"));
  ASSERT_TRUE(waitFor([&] { return w.screen() && w.screen()->bannerView(); }, 5));
  ContentScreen* screen = w.screen();
  std::shared_ptr<BannerEvents> screenEvents = w.screenEvents;
  screen->bannerView()->setDelegate(screenEvents);
  ASSERT_TRUE(waitFor([&] { return !screenEvents->codes.empty(); })) << "the screen's banner";
  EXPECT_EQ(screenEvents->codes[0], AdRequestErrorNetwork);
  // The menu's banner, covered by the screen, tries no more from here on.
  size_t menuFailuresCovered = w.menuEvents->codes.size();
  // The banner's failure may come before the engine has even started the
  // page (its process coming up): the page's load is awaited, start and end.
  ASSERT_TRUE(waitFor([&] { return screen->activity()->isAnimating(); }))
      << "the screen's page did not start";
  ASSERT_TRUE(waitFor([&] { return !screen->theWebView()->isLoading(); }));
  EXPECT_EQ(screen->theWebView()->alpha(), 0);
  EXPECT_TRUE(screen->activity()->isAnimating());
  EXPECT_EQ(alertsTitled(kNoInternetTitle), 0u);
  picture("screen-during-outage");

  // The screen's banner, the one the user sees: a network error on every
  // attempt, the attempts further apart each time up to the cap.
  ASSERT_TRUE(
      waitFor([&] { return screenEvents->codes.size() >= 5; }, flumora::testing::kWait + 10));
  std::vector<long> codes(screenEvents->codes.begin(), screenEvents->codes.end());
  // A network error, or on a loaded machine the build running out of time first.
  for (long code : codes) {
    EXPECT_TRUE(code == AdRequestErrorNetwork || code == AdRequestErrorTimeout) << code;
  }
  EXPECT_NE(std::count(codes.begin(), codes.end(), AdRequestErrorNetwork), 0);
  EXPECT_GE(screen->bannerView()->loader()->consecutiveFailures(), 5);
  const auto& at = screenEvents->failedAt;
  std::vector<double> gaps;
  for (size_t i = 1; i < at.size(); ++i) {
    gaps.push_back(secondsBetween(at[i - 1], at[i]));
  }
  // Timers fire late under load, never early: the lower bounds are exact,
  // the upper ones leave room for a slow machine.
  // After the n-th failure in a row: the refresh interval times 2^(n-1), capped.
  const double expected[] = {kRefresh, 2 * kRefresh, kBackoffCap, kBackoffCap};
  for (size_t i = 0; i < 4 && i < gaps.size(); ++i) {
    SCOPED_TRACE("gap " + std::to_string(i + 1));
    EXPECT_GE(gaps[i], expected[i] - 0.05);
    EXPECT_LE(gaps[i], expected[i] + 5);
  }
  std::printf("[ outage   ] %zu failures in %.1f s, gaps:", codes.size(),
              secondsBetween(outage, at.back()));
  for (double g : gaps) std::printf(" %.1f", g);
  std::printf(" s\n");
  // Under the screen the menu's banner waited, its last ad still on show.
  EXPECT_EQ(w.menuEvents->codes.size(), menuFailuresCovered) << "a covered banner fetched";
  EXPECT_TRUE(showsAd(menu.bannerView())) << "the last ad left the menu";
  EXPECT_EQ(alertsTitled(kNoInternetTitle), 0u) << "banners alert no one";
}

TEST_F(OutageE2E, AfterTheOutageBannersAndPagesComeBackWithoutARestart) {
  VantreoViewController& menu = w.menu();
  ContentScreen* screen = w.screen();
  ASSERT_TRUE(screen);
  auto menuBanner = menu.bannerView();
  auto screenBanner = screen->bannerView();
  std::shared_ptr<BannerEvents> screenEvents = w.screenEvents;
  int menuAds = w.menuEvents->received;
  ASSERT_TRUE(w.ads->restart()) << "the ad network did not come back";
  ASSERT_TRUE(w.sites->restart()) << "the content sites did not come back";
  auto back = BannerEvents::Clock::now();

  // The screen's banner, on its own schedule, shows an ad again.
  ASSERT_TRUE(waitFor([&] { return screenEvents->received > 0; })) << "no ad on the screen";
  double screenAfter = secondsBetween(back, screenEvents->receivedAt.back());
  EXPECT_LE(screenAfter, kBackoffCap + 10) << "not on the retry schedule";
  // The back-off ends with that ad.
  EXPECT_EQ(screenBanner->loader()->consecutiveFailures(), 0);
  EXPECT_TRUE(showsAd(screenBanner));
  EXPECT_TRUE(waitFor([&] { return w.logged("/track/impression") >= 2; }))
      << "no impression reached the ad network";
  std::printf("[ outage   ] the screen's next ad %.1f s after the ad network came back\n",
              screenAfter);
  // The one after it comes on the server's interval again.
  size_t adsBack = size_t(screenEvents->received);
  ASSERT_TRUE(waitFor([&] { return size_t(screenEvents->received) > adsBack; }));
  double next =
      secondsBetween(screenEvents->receivedAt[adsBack - 1], screenEvents->receivedAt[adsBack]);
  std::printf("[ outage   ] and the one after it %.1f s later\n", next);

  // The screen's page loads on its button, and fades in.
  screen->goBack();
  ASSERT_TRUE(waitFor([&] { return pagesLoaded(*screen); })) << "the screen's page";
  settle(0.5);
  EXPECT_EQ(screen->theWebView()->presentation().alpha, 1);
  EXPECT_FALSE(screen->activity()->isAnimating());
  picture("screen-after-outage");
  screen->swapViews();
  ASSERT_TRUE(waitFor([&] { return menu.presentedViewController() == nullptr; }, 5));

  // Seen again, the menu's banner takes its overdue turn at once and its
  // back-off ends with that ad.
  auto shown = BannerEvents::Clock::now();
  ASSERT_TRUE(waitFor([&] { return w.menuEvents->received > menuAds; })) << "no ad on the menu";
  std::printf("[ outage   ] the menu's next ad %.1f s after the menu showed again\n",
              secondsBetween(shown, w.menuEvents->receivedAt.back()));
  EXPECT_EQ(menuBanner->loader()->consecutiveFailures(), 0);
  EXPECT_EQ(menu.bannerView(), menuBanner);
  EXPECT_TRUE(showsAd(menuBanner));
  EXPECT_GE(w.logged("/ads/ad"), 2u);

  // And the menu's page reloads without an alert.
  // The failed load left the menu's indicator spinning; a load that
  // finishes stops it.
  ASSERT_TRUE(menu.activity()->isAnimating());
  evaluate(*menu.theWebView(), "location.reload(); 'reloading'");
  ASSERT_TRUE(waitFor([&] { return pagesLoaded(menu); }))
      << "the menu's page did not load: "
      << evaluate(*menu.theWebView(), "document.title + ' at ' + location.href");
  EXPECT_EQ(evaluate(*menu.theWebView(), "document.title"), "Flumora News");
  settle(0.5);
  EXPECT_EQ(alertsTitled(kNoInternetTitle), 0u);
  picture("menu-after-outage");
  EXPECT_EQ(criticals(), 0) << "critical warnings in the log";
}

}  // namespace
