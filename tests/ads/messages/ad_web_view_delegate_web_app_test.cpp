/*
 * Checks the web-app delegate's work on finished loads: it sends the page an "onshow" message
 * once, removes the host's loading spinner once, records landing-page timings once, and releases
 * itself and its view only some time after release is asked for. Stub hosts count the callbacks
 * the delegates make. The last test covers the browser delegate's counts of navigations by scheme.
 */
#include "ads/messages/ad_web_view_delegate_web_app.h"

#include <gtest/gtest.h>

#include "../ad_web_view_delegate_fixture.h"
#include "ads/foundation/ad_identifier_utilities.h"
#include "ads/foundation/ad_request.h"
#include "ads/messages/ad_web_view_delegate_browser.h"

using namespace flumora;
using namespace flumora::adtest;
using ui::NavigationType;

namespace {

// Hands the delegate the fixture's view and counts spinner removals.
struct WebAppHost : AdWebAppHost {
  std::shared_ptr<ui::WebView> view;
  int spinnerRemoved = 0;
  ui::WebView* webAppWebView() override { return view.get(); }
  void removeLoadingSpinner() override { ++spinnerRemoved; }
};

// Counts toolbar updates made by the browser delegate.
struct BrowserHost : AdBrowserHost {
  int updates = 0;
  void updateToolbar() override { ++updates; }
};

class AdWebAppWebViewDelegateTest : public AdDelegateTest {
 protected:
  AdWebAppWebViewDelegateTest() {
    // The host must return the same view the delegate serves.
    host.view = view;
    view->setDelegate(delegate.get());
  }
  std::vector<std::string> onshows() {
    std::vector<std::string> out;
    for (const auto& s : scripts(*view))
      if (s.find("'onshow'") != std::string::npos) out.push_back(s);
    return out;
  }
  void load(const std::string& url) {
    view->loadRequest(net::UrlRequest(Url::fromString(url)));
    env.runPending();
  }

  WebAppHost host;
  std::shared_ptr<AdWebAppWebViewDelegate> delegate =
      std::make_shared<AdWebAppWebViewDelegate>(&host);
  std::shared_ptr<AdWebView> view = std::make_shared<AdWebView>();
};

// onshow needs both a finished load and setPendingOnShow(true), and is sent when the later of the
// two happens. It carries the SDK version and the device submodel, clears the pending flag, and is
// never sent a second time.
TEST_F(AdWebAppWebViewDelegateTest, OnShowIsSentOnceAfterWhicheverComesLast) {
  const std::string expected = "ADSDK_ReceiveMessage('onshow', {\"version\":\"" +
                               AdRequest::sdkVersion() + "\",\"device\":\"" +
                               AdIdentifierUtilities::sharedInstance().deviceSubmodel() + "\"});";
  // The screen appears while the page loads: "onshow" waits for the page.
  load(kNetworkPage);
  delegate->setPendingOnShow(true);
  EXPECT_TRUE(onshows().empty());
  engine(*view).finishLoad();
  EXPECT_EQ(onshows(), std::vector<std::string>{expected});
  EXPECT_FALSE(delegate->pendingOnShow());

  // Never a second time, whatever follows.
  load(kNetworkPage + "?2");
  engine(*view).finishLoad();
  delegate->setPendingOnShow(true);
  EXPECT_EQ(onshows().size(), 1u);
}

TEST_F(AdWebAppWebViewDelegateTest, OnShowWaitsForTheScreenWhenThePageIsFirst) {
  load(kNetworkPage);
  engine(*view).finishLoad();
  EXPECT_TRUE(onshows().empty());
  delegate->setPendingOnShow(true);
  EXPECT_EQ(onshows().size(), 1u);
}

// Three finished loads lead to a single spinner removal.
TEST_F(AdWebAppWebViewDelegateTest, TheSpinnerGoesAtTheFirstPageOnly) {
  for (int i = 0; i < 3; ++i) {
    load(kNetworkPage + "?" + std::to_string(i));
    engine(*view).finishLoad();
  }
  EXPECT_EQ(host.spinnerRemoved, 1);
}

// The load timing exists once the first load starts, and the duration only after that load
// finishes. A second load changes neither value.
TEST_F(AdWebAppWebViewDelegateTest, LandingPageTimingsRunFromFirstStartToFirstFinish) {
  AdStatistics& statistics = AdStatistics::sharedStatistics();
  load(kNetworkPage);
  EXPECT_TRUE(statistics.timingNamed(kAdParameterPriorLandingPageLoad));
  EXPECT_FALSE(statistics.timingNamed(kAdParameterPriorLandingPageDuration));
  env.advance(0.5);
  engine(*view).finishLoad();
  auto plpl = statistics.timingNamed(kAdParameterPriorLandingPageLoad);
  auto plpd = statistics.timingNamed(kAdParameterPriorLandingPageDuration);
  ASSERT_TRUE(plpl && plpd);
  // A second page moves neither.
  load(kNetworkPage + "?2");
  engine(*view).finishLoad();
  EXPECT_EQ(statistics.timingNamed(kAdParameterPriorLandingPageDuration), plpd);
  EXPECT_EQ(statistics.timingNamed(kAdParameterPriorLandingPageLoad), plpl);
}

// releaseWithWebView clears the controller and webAppPrivate at once, but the delegate and the
// view keep each other alive for two seconds: both remain at 1.9 s, after every test reference is
// dropped, and both are gone at 2.0 s.
TEST_F(AdWebAppWebViewDelegateTest, ReleasedTwoSecondsAfterTheScreenHasGone) {
  auto screen = std::make_shared<ui::ViewController>();
  delegate->setViewController(screen.get());
  std::weak_ptr<AdWebAppWebViewDelegate> alive = delegate;
  std::weak_ptr<ui::WebView> page = view;
  delegate->releaseWithWebView(view);
  EXPECT_EQ(delegate->viewController(), nullptr);
  EXPECT_EQ(delegate->webAppPrivate(), nullptr);
  delegate.reset();
  view.reset();
  host.view.reset();

  env.advance(1.9);
  ASSERT_FALSE(alive.expired());
  ASSERT_FALSE(page.expired());
  EXPECT_EQ(page.lock()->delegate(), alive.lock().get());
  env.advance(0.1);
  EXPECT_TRUE(alive.expired());
  EXPECT_TRUE(page.expired());
}

// Only LinkClicked and FormSubmitted navigations are counted, http and https in separate counters;
// reload, other and ftp navigations count nothing. Adding zero is used to read each counter before
// and after a navigation.
TEST_F(AdWebAppWebViewDelegateTest, TheBrowserCountsLinkAndFormNavigationsByScheme) {
  BrowserHost toolbar;
  auto browser = std::make_shared<AdBrowserWebViewDelegate>(&toolbar);
  auto page = showPage(*browser, kThirdPartyPage);
  EXPECT_GE(toolbar.updates, 2);  // start and finish

  struct Case {
    std::string url;
    NavigationType type;
    int64_t http, https;
  } cases[] = {
      {"http://a.example/", NavigationType::LinkClicked, 1, 0},
      {"https://a.example/", NavigationType::FormSubmitted, 0, 1},
      {"http://a.example/", NavigationType::Reload, 0, 0},
      {"http://a.example/", NavigationType::Other, 0, 0},
      {"ftp://a.example/", NavigationType::LinkClicked, 0, 0},
  };
  AdStatisticsCore& store = AdStatistics::sharedStatistics().store();
  for (const Case& c : cases) {
    int64_t http = store.addValue(0, kAdParameterPriorLandingPageNavCount);
    int64_t https = store.addValue(0, kAdParameterPriorLandingPageSSLNavCount);
    navigate(*page, c.url, c.type);
    EXPECT_EQ(store.addValue(0, kAdParameterPriorLandingPageNavCount) - http, c.http) << c.url;
    EXPECT_EQ(store.addValue(0, kAdParameterPriorLandingPageSSLNavCount) - https, c.https) << c.url;
  }
}

}  // namespace
