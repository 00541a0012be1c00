// The web-app screen on the simulated backend: when its content loads, the
// spinner and the close button, "onshow" once and "onhide" each time, and
// the web view's life two seconds past the screen's.

#include "ads/screens/ad_web_app_view_controller.h"

#include <algorithm>

#include "../ad_screen_fixture.h"
#include "ads/foundation/ad_web_view.h"
#include "ads/screens/ad_intrinsic_images.h"
#include "platform/sim/sim_web_engine.h"

using namespace flumora;
using flumora::testing::AdScreenTest;
using Events = std::vector<std::string>;

namespace {

// Dereferences the optional from Url::fromString without a check, so only well-formed URL literals
// belong here.
Url url(const char* text) { return *Url::fromString(text); }

struct WebAppTest : AdScreenTest {
  // SetUp hands this screen the base fixture's delegate manager only after AdScreenTest::SetUp has
  // run.
  std::shared_ptr<AdWebAppViewController> screen = std::make_shared<AdWebAppViewController>();
  void SetUp() override {
    AdScreenTest::SetUp();
    screen->setDelegateManager(manager);
  }
  // Only usable once the screen has been presented, because before that webView() is empty and the
  // dereference has nothing to point at.
  sim::SimWebEngine& engine() { return *sim::SimWebEngine::of(*screen->webView()); }
  // How many of the page's scripts delivered the message.
  size_t received(const std::string& name) {
    const auto& scripts = engine().evaluatedScripts();
    // The closing quote after the name makes the match exact: the script
    // "ADSDK_ReceiveMessage('onhide');" counts once for "onhide" but not for "on".
    std::string call = "ADSDK_ReceiveMessage('" + name + "'";
    return size_t(std::count_if(scripts.begin(), scripts.end(), [&](const std::string& s) {
      return s.find(call) != std::string::npos;
    }));
  }
};

// Text and a URL handed over before presentation are held; on appearance only the URL is
// requested, while text given later is loaded at once.
TEST_F(WebAppTest, ContentWaitsForTheScreenAndAUrlWinsOverText) {
  screen->loadHTML("<p>app</p>", url("http://127.0.0.1:47821/"));
  screen->load(url("http://127.0.0.1:47821/webapp/1"));
  EXPECT_FALSE(screen->webView());
  present(*screen, *content);
  ASSERT_EQ(engine().startedRequests().size(), 1u);
  EXPECT_EQ(engine().startedRequests()[0].url()->absoluteString(),
            "http://127.0.0.1:47821/webapp/1");
  EXPECT_EQ(engine().lastHTML(), "") << "the text waiting beside the URL is not loaded";

  // Given after the screen is up: loaded at once.
  screen->loadHTML("<p>later</p>", url("http://127.0.0.1:47821/base/"));
  EXPECT_EQ(engine().lastHTML(), "<p>later</p>");
  EXPECT_EQ(engine().lastBaseURL(), "http://127.0.0.1:47821/base/");

  // A second screen, presented over the first, that has text with no base URL and nothing else.
  auto textOnly = std::make_shared<AdWebAppViewController>();
  textOnly->loadHTML("<p>only</p>", std::nullopt);
  present(*textOnly, *screen);
  EXPECT_EQ(sim::SimWebEngine::of(*textOnly->webView())->lastHTML(), "<p>only</p>");
}

// The opener grants the first load before the screen has appeared, and so
// before the screen has made its web view's delegate.
TEST_F(WebAppTest, AGrantGivenBeforeTheScreenAppearsLetsItsClickThroughLeaveOnce) {
  screen->grantFirstLoadToUser();
  screen->load(url("http://127.0.0.1:47821/click?to=store"));
  // No delegate exists yet, so the screen must keep the grant itself until it makes one on
  // appearing.
  EXPECT_FALSE(screen->webViewDelegate());
  present(*screen, *content);
  // The web view does not follow the store link; the link reaches the backend's opened URLs only
  // after pending tasks run.
  EXPECT_FALSE(engine().redirect("appstream://org.example.App"));
  env.runPending();
  EXPECT_EQ(env.backend().openedURLs, Events{"appstream://org.example.App"});

  // The grant was for that load only.
  engine().finishLoad();
  env.backend().openedURLs.clear();
  EXPECT_FALSE(engine().navigate("appstream://org.example.Other"));
  env.runPending();
  EXPECT_TRUE(env.backend().openedURLs.empty());
}

TEST_F(WebAppTest, TheSpinnerIsCentredUntilTheFirstPageAndTheCloseButtonSitsTopLeft) {
  screen->load(url("http://127.0.0.1:47821/webapp/1"));
  present(*screen, *content);
  auto spinner = screen->vars()->loadingSpinner_;
  ASSERT_TRUE(spinner);
  ui::Rect area = screen->view()->bounds();
  EXPECT_EQ(spinner->frame().size.width, 20);
  // The centre is half the bounds on each axis; a 320 by 480 area puts it at (160, 240).
  EXPECT_EQ(spinner->center().x, area.width() / 2);
  EXPECT_EQ(spinner->center().y, area.height() / 2);
  EXPECT_TRUE(spinner->isAnimating());
  // The spinner is the last subview, so nothing added earlier covers it.
  EXPECT_EQ(screen->view()->subviews().back(), spinner) << "on top";

  auto close = screen->vars()->closeButton_;
  ASSERT_TRUE(close);
  // A finger's target; the glyph 30 wide in its middle (the cross about 24).
  EXPECT_EQ(close->frame(), ui::Rect(0, 0, 44, 44));
  ASSERT_EQ(close->subviews().size(), 1u);
  auto* glyph = dynamic_cast<ui::ImageView*>(close->subviews()[0].get());
  ASSERT_TRUE(glyph);
  EXPECT_EQ(glyph->image(), AdIntrinsicImages::closeButton());
  EXPECT_EQ(glyph->frame(), ui::Rect(7, 7, 30, 30));
  EXPECT_FALSE(glyph->isUserInteractionEnabled()) << "the tap goes to the button";

  engine().finishLoad();
  // The first finished load both detaches the spinner and clears the member; a second load does
  // not bring it back.
  EXPECT_FALSE(spinner->superview());
  EXPECT_FALSE(screen->vars()->loadingSpinner_);
  ASSERT_TRUE(engine().navigate("http://127.0.0.1:47821/webapp/2"));
  env.runPending();
  engine().finishLoad();
  EXPECT_FALSE(screen->vars()->loadingSpinner_) << "never back";

  close->tap();
  // One second lets the dismissal animation finish, after which the menu presents the content
  // screen again.
  env.advance(1);
  EXPECT_FALSE(screen->isPresented());
  EXPECT_EQ(menu->presentedViewController(), content.get());
}

TEST_F(WebAppTest, OnShowReachesThePageOnceAfterItLoadedAndOnHideAtEachDisappearance) {
  screen->load(url("http://127.0.0.1:47821/webapp/1"));
  present(*screen, *content);
  // "onshow" needs both a finished load and an appeared screen; here only the second holds.
  EXPECT_EQ(received("onshow"), 0u) << "the page is still loading";
  engine().finishLoad();
  env.runPending();
  EXPECT_EQ(received("onshow"), 1u);
  ASSERT_TRUE(engine().navigate("http://127.0.0.1:47821/webapp/2"));
  env.runPending();
  engine().finishLoad();
  env.runPending();
  EXPECT_EQ(received("onshow"), 1u) << "not again after later loads";

  // Covered by a second screen, then uncovered, then closed: "onhide" twice.
  auto over = std::make_shared<AdWebAppViewController>();
  over->loadHTML("<p>over</p>", std::nullopt);
  present(*over, *screen);
  EXPECT_EQ(received("onhide"), 1u);
  over->relinquishScreen();
  env.advance(1);
  screen->relinquishScreen();
  env.advance(1);
  EXPECT_EQ(received("onhide"), 2u);
  EXPECT_EQ(received("onshow"), 1u);
  const auto& scripts = engine().evaluatedScripts();
  EXPECT_NE(std::find(scripts.begin(), scripts.end(), "ADSDK_ReceiveMessage('onhide');"),
            scripts.end());
}

TEST_F(WebAppTest, APageLoadedBeforeTheScreenAppearsHearsOnShowOnAppearance) {
  // With loads finishing by themselves, the page is done before the appearance completes; the
  // one-second advance completes it and only then sends "onshow".
  env.backend().autoFinishLoads = true;
  screen->load(url("http://127.0.0.1:47821/webapp/1"));
  screen->presentFromViewController(content.get());
  env.runPending();
  env.runPending();
  ASSERT_FALSE(engine().isLoading());
  EXPECT_EQ(received("onshow"), 0u) << "not before the screen has appeared";
  env.advance(1);
  EXPECT_EQ(received("onshow"), 1u);
}

TEST_F(WebAppTest, ThePageHearsARotationTheAdAllows) {
  // Overrides window.orientation to return -90 and fires the page's handler; turns() counts exact
  // copies of this script.
  const std::string landscapeLeft =
      "window.__defineGetter__('orientation',function(){return -90;});"
      "window.onorientationchange();";
  auto turns = [&] {
    const auto& scripts = engine().evaluatedScripts();
    return std::count(scripts.begin(), scripts.end(), landscapeLeft);
  };
  // A portrait-only ad keeps the interface upright when the device turns, and sends the page
  // nothing.
  screen->setSupportedOrientations(kAdOrientationPortrait);
  screen->load(url("http://127.0.0.1:47821/webapp/1"));
  present(*screen, *content);
  engine().finishLoad();
  env.runPending();
  ui::Application::shared().deviceOrientationChanged(InterfaceOrientation::LandscapeLeft);
  env.runPending();
  EXPECT_EQ(screen->interfaceOrientation(), InterfaceOrientation::Portrait);
  EXPECT_EQ(turns(), 0) << "a portrait ad stays upright";

  // Returning to portrait first makes the next LandscapeLeft a real change once landscape is
  // allowed.
  ui::Application::shared().deviceOrientationChanged(InterfaceOrientation::Portrait);
  screen->setSupportedOrientations(kAdOrientationLandscape);
  ui::Application::shared().deviceOrientationChanged(InterfaceOrientation::LandscapeLeft);
  env.runPending();
  EXPECT_EQ(screen->interfaceOrientation(), InterfaceOrientation::LandscapeLeft);
  EXPECT_EQ(turns(), 1);
}

TEST_F(WebAppTest, TheWebViewOutlivesTheScreenByTwoSeconds) {
  screen->load(url("http://127.0.0.1:47821/webapp/1"));
  present(*screen, *content);
  engine().finishLoad();
  // Weak pointers watch both lifetimes without extending either.
  std::weak_ptr<AdWebView> web = screen->webView();
  std::weak_ptr<AdWebAppViewController> alive = screen;
  screen->relinquishScreen();
  screen.reset();
  env.advance(1);
  endPass();
  ASSERT_TRUE(alive.expired()) << "the screen is gone once dismissed";
  ASSERT_FALSE(web.expired());
  // The released view still has its delegate while it lingers.
  EXPECT_TRUE(web.lock()->delegate()) << "still served for a moment";
  // Measured from the screen's release: at 1.9 s the view is still alive, and at 2.1 s it is gone.
  env.advance(1.9);
  EXPECT_FALSE(web.expired());
  env.advance(0.2);
  EXPECT_TRUE(web.expired()) << "released two seconds after the screen";
}

}  // namespace
