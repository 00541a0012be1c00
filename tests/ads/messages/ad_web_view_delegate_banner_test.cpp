/*
 * Tests AdBannerWebViewDelegate, which becomes the delegate of the loader's web view, turns a
 * rendered page into a shown ad and decides which navigations of a banner are clicks. isClick
 * weighs the loader state, whether the view is hidden, the touched flag, the age of the last
 * press, and the time since the ad was shown (timeLastLoaded_ measured against
 * AdTiming::counter()). A click opens a screen and counts a prior click instead of loading; other
 * navigations get the base behaviour. Leaving the application needs a recent press.
 */
#include "ads/messages/ad_web_view_delegate_banner.h"

#include <gtest/gtest.h>

#include "../ad_web_view_delegate_fixture.h"

using namespace flumora;
using namespace flumora::adtest;
using ui::NavigationType;

namespace {

class AdBannerWebViewDelegateTest : public AdDelegateTest {
 protected:
  // Each test starts with an ad shown: the state is rendering and the view hidden until the
  // network page finishes loading.
  AdBannerWebViewDelegateTest() {
    loader.root = root.get();
    loader.state_ = kAdStateRenderingAd;
    loader.view->setHidden(true);
    showPage(*delegate, kNetworkPage, loader.view);  // rendering -> shown
  }
  // Reads the stored prior click count; adding 0 leaves it unchanged.
  int64_t clicks() {
    return AdStatistics::sharedStatistics().store().addValue(0, kAdParameterPriorClickCount);
  }
  std::shared_ptr<AdBannerWebViewDelegate> delegate =
      AdBannerWebViewDelegate::initWithObjectPrivate(loader);
};

TEST_F(AdBannerWebViewDelegateTest, BecomesTheLoadersWebViewDelegateAndLetsGoAtTheEnd) {
  EXPECT_EQ(loader.view->delegate(), delegate.get());
  // Destroying the delegate unsets it on the view.
  delegate.reset();
  EXPECT_EQ(loader.view->delegate(), nullptr);
}

TEST_F(AdBannerWebViewDelegateTest, ShowsTheAdWhenItsPageHasRendered) {
  EXPECT_EQ(loader.state_, kAdStateShowingAd);
  EXPECT_FALSE(loader.view->isHidden());
  EXPECT_FALSE(loader.view->scrollView().scrollsToTop());
  // didReceiveAd is delivered on the next run of pending work.
  env.runPending();
  EXPECT_EQ(host->events, std::vector<std::string>{"didReceiveAd"});
  ASSERT_EQ(loader.tracked.size(), 1u);  // the impression URLs, once
  // Showing the ad starts the pre-click timing.
  EXPECT_TRUE(AdStatistics::sharedStatistics().timingNamed(kAdParameterPriorPreClickLatency));

  // Another load of the shown ad changes nothing.
  engine(*loader.view).finishLoad();
  env.runPending();
  EXPECT_EQ(loader.tracked.size(), 1u);
  EXPECT_EQ(host->events.size(), 1u);
}

TEST_F(AdBannerWebViewDelegateTest, AFailedPageFailsTheAdUnlessItIsShown) {
  // A failure while the ad is shown keeps the ad.
  engine(*loader.view).failLoad(Error::make("test", 1));
  env.runPending();
  EXPECT_EQ(loader.state_, kAdStateShowingAd);
  EXPECT_EQ(host->events, std::vector<std::string>{"didReceiveAd"});

  loader.state_ = kAdStateRenderingAd;
  loader.view->loadRequest(net::UrlRequest(Url::fromString(kNetworkPage)));
  env.runPending();
  // The same failure during rendering moves the state to failed and reports it.
  engine(*loader.view).failLoad(Error::make("test", 1));
  env.runPending();
  EXPECT_EQ(loader.state_, kAdStateFailed);
  EXPECT_EQ(host->events.back(), "didFail 2");
}

TEST_F(AdBannerWebViewDelegateTest, TellsClicksFromNavigationsThePageMakesByItself) {
  struct Case {
    const char* what;
    int state;
    double after;  // seconds since the ad was shown
    NavigationType type;
    bool touched;
    bool click;
    double pressedAgo = 0;  // seconds before the navigation
    bool hidden = false;    // the view shows no ad
  } cases[] = {
      {"click", kAdStateShowingAd, 0.2, NavigationType::LinkClicked, true, true},
      {"just after 0.15 s", kAdStateShowingAd, 0.151, NavigationType::Other, true, true},
      {"just before 0.15 s", kAdStateShowingAd, 0.149, NavigationType::LinkClicked, true, false},
      {"no touch", kAdStateShowingAd, 5, NavigationType::LinkClicked, false, false},
      {"back", kAdStateShowingAd, 5, NavigationType::BackForward, true, false},
      {"reload", kAdStateShowingAd, 5, NavigationType::Reload, true, false},
      {"next ad rendering", kAdStateRenderingAd, 5, NavigationType::LinkClicked, true, false},
      // A refresh under way or failed leaves the last ad on screen: a press
      // on it is a click on it.
      {"next ad being built", kAdStateBuildingURL, 5, NavigationType::LinkClicked, true, true},
      {"next ad fetched", kAdStateLoadingAd, 5, NavigationType::LinkClicked, true, true},
      {"refresh failed", kAdStateFailed, 5, NavigationType::LinkClicked, true, true},
      {"no ad on show", kAdStateFailed, 5, NavigationType::LinkClicked, true, false, 0, true},
      {"first ad being built", kAdStateBuildingURL, 5, NavigationType::LinkClicked, true, false, 0,
       true},
      {"pressed 0.9 s before", kAdStateShowingAd, 5, NavigationType::LinkClicked, true, true, 0.9},
      {"pressed 1.5 s before", kAdStateShowingAd, 5, NavigationType::LinkClicked, true, false, 1.5},
  };
  // A click needs a touch, a navigation other than back/forward or reload, at least 0.15 s since
  // the ad was shown, and an ad on screen. The ad is on screen in the shown state, or while
  // building, loading or failed with the view visible. A press 0.9 s old still counts; one 1.5 s
  // old does not.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    loader.state_ = c.state;
    loader.view->setHidden(c.hidden);
    loader.view->setTouched(false);
    if (c.touched) {
      loader.view->notePress();
      env.advance(c.pressedAgo);
    }
    // Places the last show c.after seconds in the past, on the same counter that isClick reads.
    loader.timeLastLoaded_ = AdTiming::counter() - c.after;
    size_t screens = factory->screens.size();
    int64_t before = clicks();
    EXPECT_EQ(delegate->isClick(c.type), c.click);
    // A click opens the landing page in the browser; anything else is
    // answered as by the base (an http page loads).
    EXPECT_EQ(navigate(*loader.view, "http://landing.example/p", c.type), !c.click);
    EXPECT_EQ(factory->screens.size(), screens + (c.click ? 1 : 0));
    EXPECT_EQ(clicks(), before + (c.click ? 1 : 0));
  }
}

TEST_F(AdBannerWebViewDelegateTest, AClickOpensTheBrowserOrTheWebAppWhileClickURLsArePending) {
  // One second since the show, plus a fresh press, make the navigation a click.
  loader.timeLastLoaded_ = AdTiming::counter() - 1;
  loader.orientations = kAdOrientationLandscape;
  loader.view->notePress();
  // False: the delegate stops the load and opens its own screen instead.
  EXPECT_FALSE(navigate(*loader.view, "http://landing.example/p?ai=T1"));
  ASSERT_EQ(factory->screens.size(), 1u);
  const ScreenRecord& browser = *factory->screens[0];
  EXPECT_EQ(browser.kind, "browser");
  EXPECT_TRUE(browser.presented);
  // The loaded URL starts with the link and may carry more after it.
  EXPECT_EQ(browser.loaded.rfind("http://landing.example/p?ai=T1", 0), 0u);
  EXPECT_EQ(browser.referringURL->absoluteString(), kNetworkPage);
  EXPECT_EQ(browser.options.supportedOrientations, kAdOrientationLandscape);
  EXPECT_EQ(browser.options.openingWebView.lock(), loader.view);
  EXPECT_EQ(browser.options.delegateManager, loader.manager);

  // With click URLs set on the loader, the next click opens a web-app screen.
  loader.clicks = {*Url::fromString("http://127.0.0.1:47821/click/1")};
  loader.tracked.clear();
  loader.view->notePress();
  EXPECT_FALSE(navigate(*loader.view, "https://landing.example/q"));
  ASSERT_EQ(factory->screens.size(), 2u);
  EXPECT_EQ(factory->screens[1]->kind, "webapp");
  EXPECT_EQ(factory->screens[1]->loaded, "https://landing.example/q");
  // The pending click URLs are pinged as it opened, as the page's own pings.
  EXPECT_TRUE(loader.tracked.empty());
}

TEST_F(AdBannerWebViewDelegateTest, AnotherSchemeRightAfterAPressIsTheUsersAndMayLeave) {
  loader.timeLastLoaded_ = AdTiming::counter() - 1;
  loader.view->notePress();
  // The engine saw no gesture, but the click test did.
  EXPECT_FALSE(navigate(*loader.view, "tel:+15550100", NavigationType::Other, false));
  env.runPending();
  // The URL leaves the application directly; no screen is made.
  EXPECT_EQ(env.backend().openedURLs, std::vector<std::string>{"tel:+15550100"});
  EXPECT_TRUE(factory->screens.empty());
  EXPECT_EQ(host->events.back(), "willLeaveApplication");
}

TEST_F(AdBannerWebViewDelegateTest, APressLongBeforeLicensesNoDeparture) {
  loader.view->notePress();
  env.advance(3);  // the page leaves by itself, long after the press
  loader.timeLastLoaded_ = AdTiming::counter() - 5;
  int64_t before = clicks();
  // An app scheme the page opens by itself is not opened and not counted as a click.
  EXPECT_FALSE(
      navigate(*loader.view, "appstream://org.example.Other", NavigationType::Other, false));
  env.runPending();
  EXPECT_TRUE(env.backend().openedURLs.empty());
  EXPECT_EQ(clicks(), before) << "no click counted";
  EXPECT_TRUE(loader.view->touched()) << "the ad still counts as touched";
}

TEST_F(AdBannerWebViewDelegateTest, WithoutATouchThePageCannotLeaveTheApplication) {
  loader.timeLastLoaded_ = AdTiming::counter() - 1;
  // With no press at all, the departure is refused and logged.
  EXPECT_FALSE(navigate(*loader.view, "store-apps://details?id=1", NavigationType::Other, false));
  env.runPending();
  EXPECT_TRUE(env.backend().openedURLs.empty());
  EXPECT_TRUE(logged("Refused to open outside the application"));
}

}  // namespace
