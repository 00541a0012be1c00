// The full-screen ad screens in the application, in the real web engine on a
// virtual display, against the stand-in services, pressed with a real
// pointer: a banner tap opens the ad's landing page over the screen that
// shows the banner, with the click and its tracking pings at the ad network;
// the in-app browser's toolbar walks the landing pages; the web-app screen
// hears "onshow", closes itself by its page's "close" and is gone; banners
// refresh again once the screens are gone. The tests share one launch and run
// in the order written.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "ads/banner/ad_banner_loader.h"
#include "ads/banner/ad_banner_view.h"
#include "ads/foundation/ad_request.h"
#include "ads/foundation/ad_types.h"
#include "ads/foundation/ad_web_view.h"
#include "ads/screens/ad_browser_controller.h"
#include "ads/screens/ad_view_controller.h"
#include "ads/screens/ad_view_controller_factory.h"
#include "ads/screens/ad_web_app_view_controller.h"
#include "app/app_config.h"
#include "app/content_screen.h"
#include "app/vantreo_app_delegate.h"
#include "app/vantreo_view_controller.h"
#include "app_world.h"
#include "encoding/ad_json.h"
#include "platform/core/log.h"
#include "platform/core/run_loop.h"
#include "platform/core/temp_dir.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/ui/alert.h"
#include "platform/ui/window.h"
#include "support/real_time.h"
#include "support/service_client.h"
#include "support/service_process.h"
#include "x11_pointer.h"

using namespace flumora;
using namespace flumora::app;

using flumora::testing::evaluate;
using flumora::testing::settle;
using flumora::testing::waitFor;

namespace {

std::string location(ui::WebView& web) { return evaluate(web, "window.location.href"); }

std::vector<Dictionary> jsonList(const std::string& text) {
  std::vector<Dictionary> out;
  encoding::Ad_QVJSON json;
  auto value = json.objectWithString(text);
  if (!value || !value->isArray()) return out;
  for (const Value& v : value->array()) {
    if (v.isDictionary()) out.push_back(v.dict());
  }
  return out;
}

struct World : flumora::testing::AppWorld {
  World() : AppWorld(Options().withSocial().withAdNetwork().keepingLog()) {
    if (!delegate) return;
    if (waitFor([] { return !ui::AlertView::visibleAlerts().empty(); }, 5)) {
      ui::AlertView::visibleAlerts()[0]->tapButtonAtIndex(0);
    }
  }

  std::vector<Dictionary> control(const std::string& what) {
    auto answer = flumora::testing::exchange(
        net::UrlRequest(*Url::fromString(ads->origin() + "/control/" + what)));
    return jsonList(answer.body);
  }
  // Requests that reached the ad network at `path` whose query contains `part`.
  std::vector<Dictionary> logged(std::string_view path, std::string_view part = "") {
    std::vector<Dictionary> out;
    for (const Dictionary& r : control("log")) {
      if (r.get("path").str() == path && r.get("query").str().find(part) != std::string::npos) {
        out.push_back(r);
      }
    }
    return out;
  }
  // Messages an ad page of the ticket reported receiving.
  std::vector<std::string> received(std::string_view ticket) {
    std::vector<std::string> out;
    for (const Dictionary& r : control("received")) {
      if (r.get("ai").str() == ticket) out.emplace_back(r.get("name").str());
    }
    return out;
  }
};

World& world() {
  static World* w = new World();  // outlives every test
  return *w;
}

class AdScreensE2E : public ::testing::Test {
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
      w.backend->screenshot(w.window(), std::string(folder) + "/adscreens-" + name + ".png");
    }
  }
  // A real press at a point of the window.
  void press(ui::Point p) {
    ASSERT_TRUE(clickAt(w.backend->toplevelOf(w.window()), p.x, p.y)) << "no X test extension";
  }
  void pressView(const ui::View& view) {
    ui::Rect f = view.convertRectToView(view.bounds(), nullptr);
    press({f.midX(), f.midY()});
  }
  // The middle of a page element, in the window.
  ui::Point pointOf(ui::WebView& web, const std::string& selector) {
    std::string at = evaluate(web, "(function(){var e=document.querySelector('" + selector +
                                       "');if(!e)return '';var r=e.getBoundingClientRect();"
                                       "return (r.left+r.width/2)+','+(r.top+r.height/2);})()");
    EXPECT_NE(at.find(','), std::string::npos) << "no " << selector << " on the page";
    ui::Rect f = web.convertRectToView(web.bounds(), nullptr);
    double x = std::atof(at.c_str()), y = std::atof(at.c_str() + at.find(',') + 1);
    return {f.minX() + x, f.minY() + y};
  }
  void pressItem(AdBrowserController& browser, const std::string& label) {
    auto bar = browser.toolbar();
    auto frames = bar->itemFrames();
    for (size_t i = 0; i < bar->items().size(); ++i) {
      if (bar->items()[i]->accessibilityLabel() != label) continue;
      ui::Rect f = bar->convertRectToView(frames[i], nullptr);
      return press({f.midX(), f.midY()});
    }
    ADD_FAILURE() << "no toolbar item " << label;
  }
  AdViewController* topAdScreen() {
    return dynamic_cast<AdViewController*>(w.window().topViewController());
  }
  // The screen on top, once it is an ad screen showing a page at `path`.
  template <class Screen>
  Screen* waitForScreenShowing(const std::string& path) {
    Screen* screen = nullptr;
    EXPECT_TRUE(waitFor([&] {
      screen = dynamic_cast<Screen*>(w.window().topViewController());
      return screen && screen->webView() && !screen->webView()->isLoading() &&
             location(*screen->webView()).find(path) != std::string::npos;
    })) << "no ad screen showing "
        << path;
    settle(0.5);  // the presentation's animation
    return screen;
  }
  void expectAdShown(const std::shared_ptr<AdBannerView>& banner) {
    ASSERT_TRUE(banner);
    ASSERT_TRUE(waitFor([&] { return banner->loader()->state() == kAdStateShowingAd; }))
        << "no ad (state " << banner->loader()->state() << ")" << adsLog();
    settle(0.5);  // a click needs the ad to have been up a moment
  }
  // The ad system's lines of the application's log, to tell why an ad did not come.
  std::string adsLog() {
    std::string out;
    for (const std::string& line : w.log)
      if (line.find("<Ads>") != std::string::npos) out += "\n" + line;
    return out;
  }
  std::string ticketOf(const std::shared_ptr<AdBannerView>& banner) {
    auto urls = banner->loader()->pendingTrackingURLs();
    if (urls.empty()) return "";
    auto q = urls[0].query().value_or("");
    size_t at = q.find("ai=");
    return at == std::string::npos ? "" : q.substr(at + 3, q.find('&', at) - at - 3);
  }
  bool refreshing(const std::shared_ptr<AdBannerView>& banner) {
    const auto& timer = banner->loader()->reloadTimer();
    return timer && timer->isValid();
  }
};

TEST_F(AdScreensE2E, ATapOnTheMenusBannerOpensTheLandingPageAndPingsTheAdNetwork) {
  VantreoViewController& menu = w.menu();
  auto banner = menu.bannerView();
  expectAdShown(banner);
  std::string ticket = ticketOf(banner);
  ASSERT_FALSE(ticket.empty());
  ASSERT_TRUE(refreshing(banner));

  press(pointOf(*banner->webView(), "#ad-link"));
  // The ad has click-tracking URLs pending, so its page opens as a web app.
  auto* screen = waitForScreenShowing<AdWebAppViewController>("/landing/");
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->presentingViewController(), &menu);
  EXPECT_EQ(AdViewController::openScreenCount(), 1);
  EXPECT_FALSE(refreshing(banner)) << "the banner waits while the ad's screen is up";
  picture("webapp-landing");

  // The click went to the ad network with its ticket and the signals of a real
  // press; the click-tracking pings went as the server gave them.
  auto clicks = w.logged("/click", "ai=" + ticket);
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_NE(clicks[0].get("query").str().find("&sg1p1d"), std::string::npos)
      << clicks[0].get("query").str();
  EXPECT_TRUE(waitFor([&] {
    return w.logged("/track/click", "ai=" + ticket + "&n=1").size() == 1 &&
           w.logged("/track/click", "ai=" + ticket + "&n=2").size() == 1;
  })) << "the click-tracking pings did not arrive";
  for (const Dictionary& ping : w.logged("/track/click", "ai=" + ticket)) {
    EXPECT_EQ(ping.get("query").str().find("sg1"), std::string::npos) << "no signals on pings";
  }

  pressView(*screen->vars()->closeButton_);
  ASSERT_TRUE(waitFor([&] { return menu.presentedViewController() == nullptr; }, 5));
  EXPECT_EQ(AdViewController::openScreenCount(), 0);
  // Its timer goes on once the menu shows again (the pass after the screen left).
  EXPECT_TRUE(waitFor([&] { return refreshing(banner); }, 2)) << "the banner refreshes again";
}

TEST_F(AdScreensE2E, ATapOnAContentScreensBannerOpensOverThatScreen) {
  VantreoViewController& menu = w.menu();
  ASSERT_TRUE(menu.navigate("swapViews6:"));
  ASSERT_TRUE(waitFor([&] { return menu.presentedViewController() != nullptr; }, 5));
  auto* content = dynamic_cast<ContentScreen*>(menu.presentedViewController());
  ASSERT_TRUE(content);
  expectAdShown(content->bannerView());
  press(pointOf(*content->bannerView()->webView(), "#ad-link"));
  auto* screen = waitForScreenShowing<AdWebAppViewController>("/landing/");
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->presentingViewController(), content);
  EXPECT_EQ(menu.presentedViewController(), content);

  pressView(*screen->vars()->closeButton_);
  ASSERT_TRUE(waitFor([&] { return content->presentedViewController() == nullptr; }, 5));
  EXPECT_EQ(menu.presentedViewController(), content) << "the content screen stays";
  content->swapViews();
  ASSERT_TRUE(waitFor([&] { return menu.presentedViewController() == nullptr; }, 5));
}

// A banner of the test's own on the menu, showing the stand-in's panel of
// actions.
class ActionPanel : public AdScreensE2E {
 protected:
  std::shared_ptr<AdBannerView> banner;
  void SetUp() override {
    AdScreensE2E::SetUp();
    banner = std::make_shared<AdBannerView>(ui::Rect(0, 60, 320, 50));
    banner->setAdUnitID("0123456789abcde");
    banner->setRootViewController(&w.menu());
    w.menu().view()->addSubview(banner);
    auto request = AdRequest::request();
    request->setAdditionalParameters(
        Dictionary{{"creative", Value("actions")}, {"refresh", Value("none")}});
    banner->loadRequest(request);
    expectAdShown(banner);
  }
  void TearDown() override {
    if (banner) banner->removeFromSuperview();
    banner.reset();
  }
};

TEST_F(ActionPanel, TheBrowserWalksTheLandingPagesWithItsToolbarAndDoneCloses) {
  press(pointOf(*banner->webView(), "#act-browser"));
  auto* browser = waitForScreenShowing<AdBrowserController>("/landing/links");
  ASSERT_TRUE(browser);
  EXPECT_EQ(browser->supportedOrientations(), kAdOrientationPortrait) << "the message's o=p";
  picture("browser");
  auto enabled = [&](const std::string& label) {
    for (const auto& item : browser->toolbar()->items()) {
      if (item->accessibilityLabel() == label) return item->isEnabled();
    }
    return false;
  };
  EXPECT_FALSE(enabled("Back"));
  EXPECT_TRUE(enabled("View in Browser"));

  press(pointOf(*browser->webView(), "#http-link"));
  ASSERT_TRUE(waitFor([&] {
    return !browser->webView()->isLoading() &&
           location(*browser->webView()).find("/landing/plain") != std::string::npos;
  }));
  EXPECT_TRUE(waitFor([&] { return enabled("Back"); }, 5));
  EXPECT_FALSE(enabled("Forward"));

  pressItem(*browser, "Back");
  ASSERT_TRUE(waitFor([&] {
    return !browser->webView()->isLoading() &&
           location(*browser->webView()).find("/landing/links") != std::string::npos;
  }));
  EXPECT_TRUE(waitFor([&] { return enabled("Forward"); }, 5));
  pressItem(*browser, "Forward");
  ASSERT_TRUE(waitFor([&] {
    return !browser->webView()->isLoading() &&
           location(*browser->webView()).find("/landing/plain") != std::string::npos;
  }));

  pressItem(*browser, "Done");
  ASSERT_TRUE(waitFor([&] { return w.menu().presentedViewController() == nullptr; }, 5));
  EXPECT_EQ(AdViewController::openScreenCount(), 0);
  EXPECT_TRUE(waitFor([&] { return refreshing(w.menu().bannerView()); }, 2));
}

TEST_F(ActionPanel, TheWebAppScreenHearsOnShowClosesByItsPageAndIsGone) {
  press(pointOf(*banner->webView(), "#act-webapp"));
  auto* screen = waitForScreenShowing<AdWebAppViewController>("/webapp");
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->supportedOrientations(), kAdOrientationLandscape) << "the message's o=l";
  ASSERT_TRUE(waitFor([&] {
    auto names = w.received("webapp");
    return std::count(names.begin(), names.end(), "onshow") == 1;
  })) << "no onshow";
  picture("webapp");
  std::weak_ptr<ui::WebView> web = screen->webView();

  press(pointOf(*screen->webView(), "#wa-close"));
  ASSERT_TRUE(waitFor([&] { return w.menu().presentedViewController() == nullptr; }, 5));
  EXPECT_EQ(AdViewController::openScreenCount(), 0);
  EXPECT_TRUE(waitFor([&] {
    auto names = w.received("webapp");
    return std::count(names.begin(), names.end(), "onhide") == 1;
  })) << "no onhide";
  EXPECT_TRUE(waitFor([&] { return web.expired(); }, 5)) << "its web view released";
  auto names = w.received("webapp");
  EXPECT_EQ(std::count(names.begin(), names.end(), "onshow"), 1);
}

// Driven through the factory the opener uses: a landing page in the browser
// is told only the ad page's origin, and its own scripts cannot leave the
// application.
TEST_F(AdScreensE2E, ALandingPageGetsTheAdsOriginOnlyAndItsScriptsStayInside) {
  auto factory = AdScreenFactory::shared();
  ASSERT_TRUE(factory) << "the application installs the screens' factory";
  auto screen = factory->makeBrowser({});
  auto* browser = dynamic_cast<AdBrowserController*>(screen.get());
  ASSERT_TRUE(browser);
  const std::string origin = w.ads->origin();
  browser->load(*Url::fromString(origin + "/landing/links?from=referer-test"),
                Url::fromString(origin + "/ads/ad?slotname=x&ai=T1&u_w=320&stats=prl%3D5"));
  screen->presentFromViewController(w.menu());
  screen.reset();
  ASSERT_TRUE(waitForScreenShowing<AdBrowserController>("/landing/links"));
  auto visits = w.logged("/landing/links", "from=referer-test");
  ASSERT_EQ(visits.size(), 1u);
  EXPECT_EQ(visits[0].get("referer").str(), origin + "/");

  // The page's own timers, long after any press: no user's action behind them.
  size_t lines = w.log.size();
  evaluate(*browser->webView(),
           "setTimeout(function(){ window.location.href = 'tel:+15555550123'; }, 1500);"
           "setTimeout(function(){ window.location.href = 'x-other-app:launch'; }, 1800); 'set'");
  settle(3);
  std::vector<std::string> refused;
  for (size_t i = lines; i < w.log.size(); ++i) {
    EXPECT_EQ(w.log[i].find("Cannot open"), std::string::npos) << w.log[i];
    if (w.log[i].find("Refused to open outside the application") != std::string::npos) {
      refused.push_back(w.log[i].substr(w.log[i].rfind(' ') + 1));
    }
  }
  EXPECT_EQ(refused, (std::vector<std::string>{"tel:+15555550123", "x-other-app:launch"}));
  EXPECT_NE(location(*browser->webView()).find("/landing/links"), std::string::npos);

  pressItem(*browser, "Done");
  ASSERT_TRUE(waitFor([&] { return w.menu().presentedViewController() == nullptr; }, 5));
}

}  // namespace
