// The in-app browser on the simulated backend: the landing page and what it is
// told of the ad, the toolbar in step with the page, the way out to the
// desktop's browser, and closing.

#include "ads/screens/ad_browser_controller.h"

#include "../ad_screen_fixture.h"
#include "ads/foundation/ad_web_view.h"
#include "platform/sim/sim_web_engine.h"

using namespace flumora;
using flumora::testing::AdScreenTest;
using Events = std::vector<std::string>;

namespace {

// Tests the ad browser controller on the simulated web engine through the shared AdScreenTest
// fixture. The referer table calls the static refererFor alone. The other tests present a browser
// over the fixture's content screen and then step the engine by hand with navigate, finishLoad and
// failLoad, running pending work through env so the toolbar and delegate callbacks catch up. A
// bare heard() call before the action under test drops earlier events, and the exact event lists
// expected afterwards depend on that. url dereferences the parsed optional, so every literal
// passed to it must parse.
Url url(const char* text) { return *Url::fromString(text); }

TEST(AdBrowserReferer, ALandingPageLearnsOnlyTheAdPagesOrigin) {
  struct Row {
    const char* from;
    const char* to;
    std::optional<std::string> referer;
  } rows[] = {
      {"http://127.0.0.1:47821/ads/banner?ai=T1&seq_num=3&u_w=320#x", "http://shop.example/",
       "http://127.0.0.1:47821/"},
      {"https://Ads.Example.com:8443/p/q?stats=1", "https://shop.example/",
       "https://ads.example.com:8443/"},
      {"HTTP://ads.example/ad", "https://shop.example/", "http://ads.example/"},
      {"http://[::1]:8080/ad?x=1", "http://shop.example/", "http://[::1]:8080/"},
      // From a secure page to a plain one, nothing.
      {"https://ads.example/ad", "http://shop.example/", std::nullopt},
      {"about:blank", "http://shop.example/", std::nullopt},
      {"file:///home/ad.html", "http://shop.example/", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.from);
    EXPECT_EQ(AdBrowserController::refererFor(url(row.from), url(row.to)), row.referer);
  }
  // With no ad page at all, there is no Referer either.
  EXPECT_EQ(AdBrowserController::refererFor(std::nullopt, url("http://shop.example/")),
            std::nullopt);
}

// Adds a browser tied to the fixture's delegate manager, so its presenting and dismissing reach
// heard().
struct BrowserTest : AdScreenTest {
  std::shared_ptr<AdBrowserController> browser = std::make_shared<AdBrowserController>();
  void SetUp() override {
    AdScreenTest::SetUp();
    browser->setDelegateManager(manager);
  }
  // Valid only once the web view exists, which is after the browser is first shown or told it will
  // appear; before that, webView() is null.
  sim::SimWebEngine& engine() { return *sim::SimWebEngine::of(*browser->webView()); }
  // Each toolbar item by its accessibility label ("-" for a space), left to right.
  Events items() {
    Events out;
    for (const auto& item : browser->toolbar()->items()) {
      out.push_back(item->isSpace() ? "-" : item->accessibilityLabel());
    }
    return out;
  }
  // An unknown label records a failure but still returns a static blank item. That way the
  // caller's tap or isEnabled has something to act on, and the test goes on to report the rest.
  ui::BarButtonItem& item(const std::string& label) {
    for (const auto& i : browser->toolbar()->items()) {
      if (i->accessibilityLabel() == label) return *i;
    }
    ADD_FAILURE() << "no item " << label;
    static auto none = ui::BarButtonItem::withTitle("", ui::BarButtonItemStyle::Plain, {});
    return *none;
  }
  bool enabled(const std::string& label) { return item(label).isEnabled(); }
  // The engine must accept the link. runPending then lets the controller react to the start, and
  // finishLoad ends the load, leaving the new page in history and the toolbar idle.
  void showPage(const char* link) {
    ASSERT_TRUE(engine().navigate(link, ui::NavigationType::LinkClicked, {}, true));
    env.runPending();
    engine().finishLoad();
  }
};

// A load given before presentation is held because no web view exists yet. It starts when the
// screen appears, sending the ad page cut to its origin as the Referer.
TEST_F(BrowserTest, ALandingPageGivenBeforeTheScreenAppearsLoadsWithItsRefererWhenShown) {
  browser->load(url("http://127.0.0.1:47821/landing/1"),
                url("http://127.0.0.1:47821/ads/banner?ai=T9&stats=plpl%3D3"));
  EXPECT_FALSE(browser->webView()) << "built when first shown";
  present(*browser, *content);
  ASSERT_TRUE(browser->webView());
  ASSERT_EQ(engine().startedRequests().size(), 1u);
  const net::UrlRequest& r = engine().startedRequests()[0];
  EXPECT_EQ(r.url()->absoluteString(), "http://127.0.0.1:47821/landing/1");
  EXPECT_EQ(r.valueForHttpHeaderField("Referer"), "http://127.0.0.1:47821/");
  EXPECT_EQ(browser->webView()->dataDetectorTypes(), ui::DataDetectorAll);

  // Loaded at once once the screen is there; no referrer, no header.
  browser->load(url("http://shop.example/two"));
  // Even with the screen up, the second request is counted only after the pending work has run.
  env.runPending();
  ASSERT_EQ(engine().startedRequests().size(), 2u);
  EXPECT_EQ(engine().startedRequests()[1].valueForHttpHeaderField("Referer"), std::nullopt);
}

TEST_F(BrowserTest, TheToolbarFollowsThePageAcrossBackForwardAndReload) {
  browser->load(url("http://shop.example/"));
  present(*browser, *content);
  // The middle slot swaps between the spinner and Reload, so the toolbar always holds nine items.
  const Events loading{"Back", "-", "Forward", "-", "Spinner", "-", "View in Browser", "-", "Done"};
  const Events idle{"Back", "-", "Forward", "-", "Reload", "-", "View in Browser", "-", "Done"};
  auto spinning = [&] { return browser->vars()->spinner_->isAnimating(); };

  EXPECT_EQ(items(), loading);
  EXPECT_TRUE(spinning());
  EXPECT_FALSE(enabled("Back"));
  EXPECT_FALSE(enabled("Forward"));
  EXPECT_FALSE(enabled("View in Browser"));
  engine().finishLoad();
  EXPECT_EQ(items(), idle);
  EXPECT_FALSE(spinning());
  EXPECT_FALSE(enabled("Back")) << "the first page has nowhere to go back to";
  EXPECT_TRUE(enabled("View in Browser"));

  showPage("http://shop.example/offer");
  EXPECT_TRUE(enabled("Back"));
  EXPECT_FALSE(enabled("Forward"));

  // Back, Forward and Reload each start a load through the run loop, and the spinner stays until
  // the engine finishes or fails it.
  item("Back").tap();
  env.runPending();
  EXPECT_EQ(items(), loading);
  engine().finishLoad();
  EXPECT_FALSE(enabled("Back"));
  EXPECT_TRUE(enabled("Forward"));
  EXPECT_EQ(browser->webView()->request().url()->absoluteString(), "http://shop.example/");

  item("Forward").tap();
  env.runPending();
  engine().finishLoad();
  EXPECT_TRUE(enabled("Back"));
  EXPECT_FALSE(enabled("Forward"));

  item("Reload").tap();
  env.runPending();
  EXPECT_EQ(items(), loading);
  engine().failLoad(Error::make("test", 1, "gone"));
  EXPECT_EQ(items(), idle) << "a failure leaves the screen up, its toolbar current";
  EXPECT_TRUE(browser->isPresented());
}

TEST_F(BrowserTest, ToolbarIsShorterOnAPhoneInLandscape) {
  struct Row {
    InterfaceIdiom idiom;
    InterfaceOrientation orientation;
    double height;
  } rows[] = {
      {InterfaceIdiom::Phone, InterfaceOrientation::Portrait, 44},
      {InterfaceIdiom::Phone, InterfaceOrientation::LandscapeLeft, 30},
      {InterfaceIdiom::Tablet, InterfaceOrientation::LandscapeLeft, 44},
  };
  // A fresh controller is built for each row because the toolbar height is chosen from the shared
  // Device when the view is about to appear. Only a phone in landscape gets 30, and the web view
  // takes the rest of the height.
  for (const Row& row : rows) {
    Device::shared().setIdiom(row.idiom);
    Device::shared().setStatusBarOrientation(row.orientation);
    auto b = std::make_shared<AdBrowserController>();
    b->viewWillAppear(false);
    ui::Rect bounds = b->view()->bounds();
    EXPECT_EQ(b->toolbar()->frame().height(), row.height);
    EXPECT_EQ(b->toolbar()->frame().maxY(), bounds.height()) << "at the bottom";
    EXPECT_EQ(b->webView()->frame().height(), bounds.height() - row.height);
  }
  // Device is shared across tests, so the default phone in portrait is put back.
  Device::shared().setIdiom(InterfaceIdiom::Phone);
  Device::shared().setStatusBarOrientation(InterfaceOrientation::Portrait);
}

TEST_F(BrowserTest, DoneAndThePagesCloseTogetherDismissOnce) {
  browser->load(url("http://shop.example/"));
  present(*browser, *content);
  engine().finishLoad();
  heard();
  item("Done").tap();
  // The page's close message arrives in the same pass as Done. navigate returns false, so the
  // engine does not load the admsg URL, and only one willDismissScreen is heard.
  EXPECT_FALSE(engine().navigate("admsg://x/close"));
  env.advance(1);
  EXPECT_EQ(heard(), Events{"willDismissScreen"});
  EXPECT_EQ(menu->presentedViewController(), content.get());
  EXPECT_EQ(env.window().topViewController(), content.get());
}

TEST_F(BrowserTest, OnlyWebPagesGoToTheDesktopsBrowser) {
  browser->load(url("http://shop.example/deal?id=4"));
  present(*browser, *content);
  engine().finishLoad();
  heard();
  // A web page is handed to the backend's opener, sets pcbo to 1 in the statistics and is reported
  // as willLeaveApplication.
  item("View in Browser").tap();
  env.advance(1);
  EXPECT_EQ(env.backend().openedURLs, Events{"http://shop.example/deal?id=4"});
  EXPECT_EQ(AdStatistics::sharedStatistics().peekParameters().get("pcbo").intValue(), 1);
  EXPECT_EQ(heard(), Events{"willLeaveApplication"});

  env.backend().openedURLs.clear();
  // The counter is reset so the second half can show that about:blank neither opens nor adds pcbo.
  AdStatistics::sharedStatistics().resetBreakOutToBrowser();
  browser->load(url("about:blank"));
  env.runPending();
  engine().finishLoad();
  item("View in Browser").tap();
  env.advance(1);
  EXPECT_EQ(env.backend().openedURLs, Events{});
  EXPECT_FALSE(AdStatistics::sharedStatistics().peekParameters().contains("pcbo"));
}

TEST_F(BrowserTest, ComingBackWithoutALoadedPageClosesTheScreen) {
  // Going to the background and back makes a presented browser whose page never finished loading
  // dismiss itself, along with anything presented over it. A browser whose page did load stays.
  auto comeBack = [&] {
    ui::Application::shared().setApplicationState(ui::ApplicationState::Background);
    ui::Application::shared().setApplicationState(ui::ApplicationState::Active);
    env.advance(1);
  };
  browser->load(url("http://shop.example/"));
  present(*browser, *content);
  auto other = std::make_shared<AdBrowserController>();
  other->load(url("http://shop.example/"));
  present(*other, *browser);
  sim::SimWebEngine::of(*other->webView())->finishLoad();
  comeBack();
  EXPECT_FALSE(browser->isPresented()) << "its page never loaded";
  EXPECT_FALSE(other->isPresented()) << "taken along";
  EXPECT_EQ(AdViewController::openScreenCount(), 0);

  auto loaded = std::make_shared<AdBrowserController>();
  loaded->load(url("http://shop.example/"));
  present(*loaded, *content);
  sim::SimWebEngine::of(*loaded->webView())->finishLoad();
  comeBack();
  EXPECT_TRUE(loaded->isPresented());
  // The last browser is dismissed so no screen stays counted into the next test.
  loaded->relinquishScreen();
  env.advance(1);
}

}  // namespace
