// Banners in the real web engine on a virtual display, against the ad
// network's stand-in: ads on the menu and on a content screen with their
// impression pings, refreshes on the server's interval, every failure
// switch of the stand-in (script answers, statuses, answers that are slow,
// reset, cut short, too big, redirected for ever) ending in its error and a
// later ad, and garbage in the ad server's headers ignored. The tests share
// one launch and run in the order written.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ads/banner/ad_banner_loader.h"
#include "ads/banner/ad_banner_view.h"
#include "ads/foundation/ad_request.h"
#include "ads/foundation/ad_request_error.h"
#include "ads/foundation/ad_types.h"
#include "ads/foundation/ad_web_view.h"
#include "ads_world.h"
#include "app/app_config.h"
#include "app/content_screen.h"
#include "app/tour.h"
#include "app/vantreo_app_delegate.h"
#include "app/vantreo_view_controller.h"
#include "banner_events.h"
#include "platform/core/log.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/ui/alert.h"

using namespace flumora;
using namespace flumora::app;
using flumora::testing::BannerEvents;
using flumora::testing::evaluate;
using flumora::testing::secondsBetween;
using flumora::testing::waitFor;

namespace {

constexpr const char* kUnitId = "a14f2c96e03b7d5";

using World = flumora::testing::AdsWorld;

World& world() {
  static World* w = new World({}, [](AppConfig& c) {  // outlives every test
    c.adUnitId = kUnitId;
    // Short waits, so that retries come within a test's patience.
    c.ads.fallbackReloadInterval = 2;
    c.ads.backoffCap = 4;
    c.ads.buildTimeout = 4;
    c.ads.renderTimeout = 4;
    c.ads.refreshFloor = 1;
    c.ads.fetchTimeout = 3;
  });
  return *w;
}

class BannerE2E : public ::testing::Test {
 protected:
  World& w = world();
  void SetUp() override {
    ASSERT_TRUE(w.ads) << "the ad network's stand-in did not start";
    ASSERT_TRUE(w.social && w.sites) << "the other stand-ins did not start";
    ASSERT_TRUE(w.delegate);
  }
  void picture(const std::string& name) {
    if (const char* folder = std::getenv("FLUMORA_SCREENSHOT_DIR")) {
      g_mkdir_with_parents(folder, 0755);
      w.backend->screenshot(*w.delegate->window(),
                            std::string(folder) + "/banner-" + name + ".png");
    }
  }
  // The banner shows an ad page of the stand-in, with its click link.
  void expectAdShown(const std::shared_ptr<AdBannerView>& banner) {
    ASSERT_TRUE(banner);
    ASSERT_TRUE(waitFor([&] { return banner->loader()->state() == kAdStateShowingAd; }))
        << "no ad (state " << banner->loader()->state() << ")";
    EXPECT_FALSE(banner->webView()->isHidden());
    EXPECT_EQ(evaluate(*banner->webView(), "document.querySelector('#ad-link') ? 'ad' : ''"), "ad");
  }
  // The ticket of the banner's ad, from its impression URLs.
  std::string ticketOf(const std::shared_ptr<AdBannerView>& banner) {
    auto urls = banner->loader()->pendingTrackingURLs();
    if (urls.empty()) return "";
    auto q = urls[0].query().value_or("");
    size_t at = q.find("ai=");
    return at == std::string::npos ? "" : q.substr(at + 3, q.find('&', at) - at - 3);
  }
};

TEST_F(BannerE2E, TheMenuAndAScreenShowAdsAndPingTheirImpressions) {
  VantreoViewController& menu = w.menu();
  if (waitFor([] { return !ui::AlertView::visibleAlerts().empty(); }, 5)) {
    ui::AlertView::visibleAlerts()[0]->tapButtonAtIndex(0);
  }
  expectAdShown(menu.bannerView());
  std::string ticket = ticketOf(menu.bannerView());
  ASSERT_FALSE(ticket.empty());
  EXPECT_GE(w.logged("/ads/ad", std::string("slotname=") + kUnitId), 1u);
  EXPECT_TRUE(waitFor([&] {
    return w.logged("/track/impression", "ai=" + ticket + "&n=1") == 1 &&
           w.logged("/track/impression", "ai=" + ticket + "&n=2") == 1;
  })) << "the impression pings did not reach the ad network";
  picture("menu");

  ASSERT_TRUE(menu.navigate("swapViews6:"));
  ASSERT_TRUE(waitFor([&] { return menu.presentedViewController() != nullptr; }, 5));
  auto* screen = dynamic_cast<ContentScreen*>(menu.presentedViewController());
  ASSERT_TRUE(screen);
  expectAdShown(screen->bannerView());
  std::string screenTicket = ticketOf(screen->bannerView());
  EXPECT_TRUE(
      waitFor([&] { return w.logged("/track/impression", "ai=" + screenTicket + "&n=1") == 1; }));
  picture("screen");
  screen->swapViews();
  ASSERT_TRUE(waitFor([&] { return menu.presentedViewController() == nullptr; }, 5));
}

// A banner of the test's own on the menu, whose requests choose the
// stand-in's answers.
class OwnBanner : public BannerE2E {
 protected:
  std::shared_ptr<BannerEvents> events = std::make_shared<BannerEvents>();
  std::shared_ptr<AdBannerView> banner;

  void SetUp() override {
    BannerE2E::SetUp();
    banner = std::make_shared<AdBannerView>(ui::Rect(0, 60, 320, 50));
    banner->setAdUnitID("0123456789abcde");
    banner->setRootViewController(&w.menu());
    banner->setDelegate(events);
    w.menu().view()->addSubview(banner);
  }
  void TearDown() override {
    if (banner) banner->removeFromSuperview();
    banner.reset();
  }
  std::shared_ptr<AdRequest> requestWith(Dictionary extras) {
    auto r = AdRequest::request();
    r->setAdditionalParameters(std::move(extras));
    return r;
  }
};

TEST_F(OwnBanner, RefreshesOnTheServersInterval) {
  banner->loadRequest(requestWith({{"refresh", Value("2")}}));
  expectAdShown(banner);
  EXPECT_FALSE(banner->hasAutoRefreshed());
  size_t before = w.logged("/ads/ad", "slotname=0123456789abcde");
  ASSERT_TRUE(waitFor([&] { return events->received >= 3; }, 20)) << "no refreshes";
  EXPECT_TRUE(banner->hasAutoRefreshed());
  EXPECT_GE(w.logged("/ads/ad", "slotname=0123456789abcde"), before + 2);
  EXPECT_TRUE(events->codes.empty());
}

TEST_F(OwnBanner, EveryFailureSwitchEndsInItsErrorAndALaterRefreshShowsAnAd) {
  struct Case {
    const char* name;
    const char* scriptAnswer;  // extras.answer, or none
    const char* adFailure;     // extras.fail, the ad server's switch, or none
    long code;
    size_t maxAdRequests = 1;  // requests to the ad server the failed load may make
  };
  const Case cases[] = {
      {"script errors", "errors", nullptr, AdRequestErrorInvalidParameters, 0},
      {"unable to serve", "unableToServe", nullptr, AdRequestErrorInvalidParameters, 0},
      {"invalid request", "invalidRequest", nullptr, AdRequestErrorInvalidParameters, 0},
      {"no answer", "none", nullptr, AdRequestErrorTimeout, 0},
      {"parameters rejected", nullptr, "400", AdRequestErrorInvalidParameters},
      {"server error", nullptr, "500", AdRequestErrorServer},
      {"empty ad", nullptr, "empty", AdRequestErrorNoAd},
      // Longer than the fetch time-out before the first byte.
      {"slow answer", nullptr, "slow", AdRequestErrorNetwork},
      // A byte a second: never silent long enough for the connection's time-out.
      {"trickling answer", nullptr, "trickle", AdRequestErrorNetwork},
      {"reset mid-body", nullptr, "reset", AdRequestErrorNetwork},
      {"truncated body", nullptr, "truncated", AdRequestErrorNetwork},
      {"huge ad, length declared", nullptr, "huge", AdRequestErrorNetwork},
      {"huge ad, chunked", nullptr, "huge-chunked", AdRequestErrorNetwork},
      {"redirect loop", nullptr, "loop", AdRequestErrorNetwork, 17},
      // The ad comes, but a picture of its page never does.
      {"page never finishes", nullptr, "stalled-page", AdRequestErrorTimeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w.control("reset");
    events->codes.clear();
    int received = events->received;
    Dictionary extras{{"refresh", Value("none")}};
    if (c.scriptAnswer) extras.set("answer", Value(c.scriptAnswer));
    // In the request, not queued: the menu's own banner may ask in between.
    if (c.adFailure) extras.set("fail", Value(c.adFailure));
    extras.set("delay", Value("8"));  // for "slow": longer than the fetch time-out
    auto start = BannerEvents::Clock::now();
    banner->loadRequest(requestWith(extras));
    ASSERT_TRUE(waitFor([&] { return !events->codes.empty(); })) << "no error";
    EXPECT_EQ(events->codes, std::vector<long>{c.code});
    EXPECT_EQ(banner->loader()->state(), kAdStateFailed);
    EXPECT_LE(w.logged("/ads/ad", "slotname=0123456789abcde"), c.maxAdRequests)
        << "the failed load kept asking";
    // The condition passes; the banner's own retry shows an ad.
    if (auto request = banner->loader()->request()) {
      request->setAdditionalParameters(Dictionary{{"refresh", Value("none")}});
    }
    ASSERT_TRUE(waitFor([&] { return events->received > received; })) << "no later ad";
    expectAdShown(banner);
    EXPECT_EQ(events->codes.size(), 1u);
    auto failed = events->failedAt.back();
    std::printf("[ fault    ] %-26s error %ld after %4.1f s, next ad %4.1f s later\n", c.name,
                c.code, secondsBetween(start, failed),
                secondsBetween(failed, events->receivedAt.back()));
  }
}

TEST_F(OwnBanner, GarbageInTheAdServersHeadersIsIgnored) {
  w.control("reset");
  banner->loadRequest(requestWith({{"fail", Value("garbage")}}));
  expectAdShown(banner);
  EXPECT_TRUE(events->codes.empty());
  // No URL of the garbage is kept, pinged or opened.
  EXPECT_TRUE(banner->loader()->pendingTrackingURLs().empty());
  EXPECT_TRUE(banner->loader()->pendingClickURLs().empty());
  EXPECT_EQ(banner->loader()->supportedOrientations(), kAdOrientationAny);
  // An unreadable interval does not end the refreshes: the next ad comes.
  int received = events->received;
  ASSERT_TRUE(waitFor([&] { return events->received > received; })) << "no refresh";
  expectAdShown(banner);
  EXPECT_TRUE(events->codes.empty());
  // Only the ad server, its impression pings and the ad pages' own reports.
  for (const Dictionary& r : w.requestLog()) {
    std::string path(r.get("path").isString() ? r.get("path").str() : "");
    EXPECT_TRUE(path == "/ads/ad" || path == "/track/impression" || path == "/report/received")
        << path;
  }
}

TEST_F(OwnBanner, ARedirectingAdKeepsTheTrackingUrlsOfBothAnswers) {
  banner->loadRequest(requestWith({{"fail", Value("redirect")}}));
  expectAdShown(banner);
  std::vector<std::string> via;
  for (const Url& u : banner->loader()->pendingTrackingURLs()) {
    via.push_back(u.query().value_or("").find("via=redirect") != std::string::npos ? "redirect"
                                                                                   : "final");
  }
  EXPECT_EQ(via, (std::vector<std::string>{"redirect", "final", "final"}));
  EXPECT_EQ(banner->loader()->reloadSeconds(), 30) << "the final answer's interval";
}

}  // namespace
