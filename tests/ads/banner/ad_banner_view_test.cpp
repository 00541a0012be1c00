// The banner and its loader on the simulated backend with virtual time,
// against a loopback server that plays the script host and the ad server.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "../banner_fixture.h"
#include "ads/foundation/ad_private_utilities.h"
#include "ads/foundation/ad_request_error.h"
#include "platform/core/device.h"
#include "platform/core/files.h"

using namespace flumora;
using namespace flumora::testing;
using net::testing::ReceivedRequest;
using net::testing::TestServer;

namespace {

TEST_F(BannerTest, ShowsAnAdBuiltByTheScriptAndPingsItsImpressions) {
  // The body has spaces around it and a trailing newline, yet the rendered page is expected to be
  // exactly "<p>ad one</p>"; the tracking header holds two URLs separated by one space, and each
  // is expected to be requested once.
  server.respond("/ad", 200, "  <p>ad one</p>\n",
                 {{"X-Ads-Tracking-Urls", server.url("/imp/1").absoluteString() + " " +
                                              server.url("/imp/2").absoluteString()},
                  {"X-Ads-Click-Tracking-Urls", server.url("/clk").absoluteString()},
                  {"X-Ads-Orientation", "landscape"}});
  server.respond("/imp/1", 200);
  server.respond("/imp/2", 200);
  auto request = AdRequest::request();
  // A keyword that would close the script element if it were copied raw into the build page.
  request->addKeyword("</script><b>");
  load(request);
  EXPECT_EQ(state(), kAdStateBuildingURL);

  // The build page: the script, then its entry point called with the
  // request's parameters, on the ad server's origin.
  auto& build = engineOf(*loader().buildAdWebView());
  EXPECT_EQ(build.lastBaseURL(), AdSettings::current().adServerBaseUrl());
  const std::string& page = build.lastHTML();
  // rfind at position 0 tests whether the page starts with the prefix, so the script comes first.
  EXPECT_EQ(page.rfind(std::string("<html><head><script>") + kScript + "</script>", 0), 0u);
  EXPECT_NE(page.find("ADSDK_buildAdURL({"), std::string::npos);
  EXPECT_NE(page.find(R"("slotname":"a14f2c96e03b7d5")"), std::string::npos);
  EXPECT_NE(page.find(R"("ad_frame":{)"), std::string::npos);
  EXPECT_NE(page.find(R"("w":320)"), std::string::npos);
  // A keyword cannot close the script element.
  EXPECT_NE(page.find(R"(\u003c/script>\u003cb>)"), std::string::npos);
  EXPECT_EQ(page.find("</script><b>"), std::string::npos);
  EXPECT_TRUE(page.ends_with(");</script></head><body></body></html>"));

  answerAd("/ad");
  awaitSettled();
  ASSERT_EQ(state(), kAdStateRenderingAd);
  EXPECT_FALSE(loader().buildAdWebView()) << "the hidden web view is dismantled";
  auto& page2 = engineOf(*loader().webView());
  EXPECT_EQ(page2.lastHTML(), "<p>ad one</p>");
  // The request's signals ride on the ad URL.
  EXPECT_EQ(page2.lastBaseURL().rfind(server.url("/ad?sgs=").absoluteString(), 0), 0u);
  EXPECT_TRUE(loader().webView()->isHidden());
  EXPECT_EQ(loader().supportedOrientations(), kAdOrientationLandscape);
  // The single click-tracking header value yields exactly one pending click URL.
  EXPECT_EQ(loader().pendingClickURLs().size(), 1u);

  // Marked as touched before the page finishes, so the next check shows that showing an ad clears
  // it.
  loader().webView()->setTouched(true);
  pageLoaded();
  EXPECT_EQ(state(), kAdStateShowingAd);
  EXPECT_FALSE(loader().webView()->isHidden());
  EXPECT_FALSE(loader().webView()->touched()) << "a new ad starts untouched";
  // Exact equality holds because time is virtual and does not move between the load and this read.
  EXPECT_EQ(loader().timeLastLoaded(), currentClock().monotonicSeconds());
  EXPECT_EQ(events->received, 1);
  EXPECT_TRUE(events->codes.empty());
  ASSERT_TRUE(waitFor([&] { return requestsTo("/imp/1") == 1 && requestsTo("/imp/2") == 1; }));
  // Once both pings have ended the loader keeps no trackers.
  EXPECT_TRUE(waitFor([&] { return loader().trackerCount() == 0; })) << "ended pings are let go";
}

TEST_F(BannerTest, TrackingUrlsOfTheRedirectAndTheFinalAnswerAreAllKept) {
  // The redirect carries a tracking URL of its own, so headers from both answers are expected.
  server.respond("/hop", 302, "",
                 {{"Location", server.url("/ad").absoluteString()},
                  {"X-Ads-Tracking-Urls", server.url("/imp/r").absoluteString()}});
  // Sent twice: both fields are read.
  server.respond("/ad", 200, "<p>ad</p>",
                 {{"X-Ads-Tracking-Urls", server.url("/imp/a").absoluteString()},
                  {"X-Ads-Tracking-Urls", server.url("/imp/b").absoluteString()}});
  load();
  answerAd("/hop");
  awaitSettled();
  std::vector<std::string> urls;
  for (const Url& u : loader().pendingTrackingURLs()) urls.push_back(u.path());
  // Expected order: the redirect's URL first, then the final answer's two fields as sent.
  EXPECT_EQ(urls, (std::vector<std::string>{"/imp/r", "/imp/a", "/imp/b"}));
  // The page's base URL is the final URL after the redirect, not /hop.
  EXPECT_EQ(engineOf(*loader().webView()).lastBaseURL(), server.url("/ad").absoluteString());
}

TEST_F(BannerTest, LoadWhileBusyDoesNothingAndReportsNothing) {
  // The request is paused and never answered, so the banner stays in the loading state for the
  // rest of the test.
  server.on("/slow", [](SoupServerMessage* msg, const ReceivedRequest&) {
    soup_server_message_pause(msg);  // never answers
  });
  load();
  auto buildView = loader().buildAdWebView();
  banner->loadRequest(AdRequest::request());  // building (3)
  // The second load left the existing build view in place rather than starting another.
  EXPECT_EQ(loader().buildAdWebView(), buildView);
  answerAd("/slow");
  ASSERT_TRUE(waitFor([&] { return requestsTo("/slow") == 1; }));
  EXPECT_EQ(state(), kAdStateLoadingAd);
  banner->loadRequest(AdRequest::request());  // loading (4)
  // A predicate that never holds runs the loop for the full 0.2 seconds, giving any stray second
  // request time to appear.
  RunLoop::main().runUntil([] { return false; }, 0.2);
  EXPECT_EQ(state(), kAdStateLoadingAd);
  EXPECT_EQ(requestsTo("/slow"), 1u);
  // The script was fetched once, for the first load only.
  EXPECT_EQ(requestsTo(kScriptPath), 1u);
  EXPECT_TRUE(events->codes.empty());
}

TEST_F(BannerTest, TheScriptIsCheckedOncePerDay) {
  // A refresh rate of 3600 seconds makes each refresh one hour later.
  server.respond("/ad", 200, "<p>ad</p>", {{"X-Ads-Refresh-Rate", "3600"}});
  showAd("/ad");
  EXPECT_EQ(requestsTo(kScriptPath), 1u);
  // Hourly refreshes up to and including the 86400th second.
  for (int hour = 1; hour <= 24; ++hour) {
    env.advance(3600);
    awaitBuildPage();
    answerAd("/ad");
    awaitSettled();
    pageLoaded();
  }
  EXPECT_EQ(requestsTo(kScriptPath), 1u) << "no script request within 86400 s";
  // The 25th hour, 90000 seconds after the check, is past a day and triggers the second script
  // request.
  env.advance(3600);  // a day and an hour since the check
  awaitBuildPage();
  ASSERT_EQ(requestsTo(kScriptPath), 2u);
  // Conditional: the server's 304 keeps the copy on disk, which builds.
  EXPECT_TRUE(server.requests().back().headers.value("If-Modified-Since").has_value());
  // "<html><head><script>" is 6 + 6 + 8 = 20 characters, so the script starts right after it: the
  // page was built from the stored copy.
  EXPECT_EQ(engineOf(*loader().buildAdWebView()).lastHTML().find(kScript), 20u);
}

TEST_F(BannerTest, RefreshesOnTheServersIntervalAsARefresh) {
  server.respond("/ad", 200, "<p>ad</p>", {{"X-Ads-Refresh-Rate", "30"}});
  server.respond("/500", 500, "down", {{"X-Ads-Refresh-Rate", "30"}});
  showAd("/ad");
  EXPECT_FALSE(banner->hasAutoRefreshed());
  // With a 30-second rate the banner still shows at 29.5 s and starts building at exactly 30 s.
  env.advance(29.5);
  EXPECT_EQ(state(), kAdStateShowingAd);
  env.advance(0.5);
  EXPECT_EQ(state(), kAdStateBuildingURL);
  // A refresh that fails leaves the application's ad on show.
  awaitBuildPage();
  answerAd("/500");
  awaitSettled();
  ASSERT_EQ(state(), kAdStateFailed);
  // A failed refresh does not count as one.
  EXPECT_FALSE(banner->hasAutoRefreshed());
  env.advance(30);
  awaitBuildPage();
  answerAd("/ad");
  awaitSettled();
  EXPECT_FALSE(banner->hasAutoRefreshed()) << "not yet shown";
  bool toldOfRefresh = false;
  // Runs when the host is told of the ad, recording what hasAutoRefreshed reports at that moment.
  events->then = [&] { toldOfRefresh = banner->hasAutoRefreshed(); };
  pageLoaded();
  EXPECT_TRUE(toldOfRefresh) << "the host reads it when it hears of the ad";
  EXPECT_TRUE(banner->hasAutoRefreshed());
  // Two ads received: the first and the refreshed one; the failed refresh added none.
  EXPECT_EQ(events->received, 2);
  EXPECT_EQ(requestsTo("/ad"), 2u);
  // A new request from the application is no refresh.
  banner->loadRequest(AdRequest::request());
  // An application request clears the flag at once, before any ad comes.
  EXPECT_FALSE(banner->hasAutoRefreshed());
}

TEST_F(BannerTest, RefreshIntervalsFromTheServerAreFlooredAndZeroStopsUntilForeground) {
  int n = 0;
  std::vector<std::string> rates = {"30", "0", "2", "abc"};
  // The rates repeat in order through n++ % 4: first answer "30", second "0", third "2", fourth
  // "abc".
  server.on("/ad", [&](SoupServerMessage* msg, const ReceivedRequest&) {
    TestServer::reply(msg, 200, "<p>ad</p>", {{"X-Ads-Refresh-Rate", rates[n++ % rates.size()]}});
  });
  // Seconds until the reload timer fires, or 0 when there is no valid timer.
  auto reloadIn = [&]() -> double {
    auto t = loader().reloadTimer();
    return t && t->isValid() ? t->fireTime() - currentClock().monotonicSeconds() : 0;
  };
  showAd("/ad");
  EXPECT_EQ(reloadIn(), 30);
  env.advance(30);
  awaitBuildPage();
  answerAd("/ad");
  awaitSettled();
  pageLoaded();
  EXPECT_EQ(reloadIn(), 0) << "\"0\" stops the timer";
  env.advance(1000);
  EXPECT_EQ(state(), kAdStateShowingAd);
  // A later foreground restarts it with the previous non-zero interval.
  auto& app = ui::Application::shared();
  // Going to the background and back to active restarts the timer with 30, the last non-zero rate
  // seen.
  app.setApplicationState(ui::ApplicationState::Background);
  app.setApplicationState(ui::ApplicationState::Active);
  EXPECT_EQ(reloadIn(), 30);
  env.advance(30);
  awaitBuildPage();
  answerAd("/ad");
  awaitSettled();
  pageLoaded();
  // The third answer, "2", is below the settings' floor, so the floor is used.
  EXPECT_EQ(reloadIn(), AdSettings::current().refreshFloor) << "\"2\" is raised to the floor";
  env.advance(AdSettings::current().refreshFloor);
  awaitBuildPage();
  answerAd("/ad");
  awaitSettled();
  pageLoaded();
  // The fourth answer, "abc", is not a number, so the interval stays at the floor from before.
  EXPECT_EQ(reloadIn(), AdSettings::current().refreshFloor) << "a bad value keeps the last one";
}

TEST_F(BannerTest, BackgroundPausesRefreshesButALostFocusDoesNot) {
  server.respond("/ad", 200, "<p>ad</p>", {{"X-Ads-Refresh-Rate", "30"}});
  auto& app = ui::Application::shared();
  // A delegate is given to the application before its state is changed in this test.
  app.launch(std::make_shared<ui::ApplicationDelegate>());
  showAd("/ad");
  // Another window took the focus: the banner keeps refreshing.
  app.setApplicationState(ui::ApplicationState::Inactive);
  env.advance(30);
  EXPECT_EQ(state(), kAdStateBuildingURL);
  awaitBuildPage();
  answerAd("/ad");
  awaitSettled();
  pageLoaded();
  // Hidden: nothing loads; back on screen the full interval starts again.
  app.setApplicationState(ui::ApplicationState::Background);
  // 300 seconds in the background, ten intervals, bring no refresh.
  env.advance(300);
  EXPECT_EQ(state(), kAdStateShowingAd);
  app.setApplicationState(ui::ApplicationState::Active);
  // After returning to active the full 30 seconds must pass again: at 29 s still showing, at 30 s
  // building.
  env.advance(29);
  EXPECT_EQ(state(), kAdStateShowingAd);
  env.advance(1);
  EXPECT_EQ(state(), kAdStateBuildingURL);
}

TEST_F(BannerTest, FullScreenAdsPauseTheRefresh) {
  server.respond("/ad", 200, "<p>ad</p>", {{"X-Ads-Refresh-Rate", "30"}});
  showAd("/ad");
  // Twenty seconds pass before the full-screen notice, so 10 seconds of the interval are left.
  env.advance(20);
  int sender = 0;
  NotificationCenter::defaultCenter().postNotificationName(AdViewControllerWillPresentFullScreen,
                                                           &sender);
  env.advance(100);
  EXPECT_EQ(state(), kAdStateShowingAd);
  NotificationCenter::defaultCenter().postNotificationName(AdViewControllerDidRelinquishFullScreen,
                                                           &sender);
  // After full screen is given up the refresh waits a full 30 seconds, not the 10 that were left.
  env.advance(29);
  EXPECT_EQ(state(), kAdStateShowingAd);
  env.advance(1);
  EXPECT_EQ(state(), kAdStateBuildingURL);
}

// Each failure ends in the failed state with its code and a retry; the
// retry shows an ad.
TEST_F(BannerTest, EveryFailureReportsItsCodeAndALaterLoadSucceeds) {
  server.respond("/ad", 200, "<p>ad</p>");
  server.respond("/400", 400, "no");
  server.respond("/500", 500, "down");
  server.respond("/empty", 200, " \n\t ");
  // A port with nothing listening, so the request fails to connect and is reported as a network
  // error.
  std::string nowhere = "http://127.0.0.1:" + std::to_string(net::testing::unusedPort()) + "/ad";
  struct Case {
    const char* name;
    std::string action, query;
    long code;
  };
  // Builds the query of a loadAdURL message: the escaped ad URL and type=mobile.
  auto adAt = [](const std::string& url) {
    return "url=" + escapeQueryValue(url) + "&type=mobile";
  };
  const Case cases[] = {
      {"script errors", "loadAdURL", adAt(server.url("/ad").absoluteString()) + "&errors=1",
       AdRequestErrorInvalidParameters},
      {"unable to serve", "unableToServe", "reason=nofill", AdRequestErrorInvalidParameters},
      {"invalid request", "invalidRequest", "reason=bad", AdRequestErrorInvalidParameters},
      {"ad URL not web", "loadAdURL", adAt("file:///etc/passwd"), AdRequestErrorInvalidParameters},
      {"ad URL missing", "loadAdURL", "type=mobile", AdRequestErrorInvalidParameters},
      {"rejected parameters", "loadAdURL", adAt(server.url("/400").absoluteString()),
       AdRequestErrorInvalidParameters},
      {"server error", "loadAdURL", adAt(server.url("/500").absoluteString()),
       AdRequestErrorServer},
      {"no connection", "loadAdURL", adAt(nowhere), AdRequestErrorNetwork},
      {"empty ad", "loadAdURL", adAt(server.url("/empty").absoluteString()), AdRequestErrorNoAd},
      {"no answer", "", "", AdRequestErrorTimeout},
  };
  // Each case follows a shown ad from the previous case (or none for the first), so every retry is
  // expected at the plain fallback interval.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events->codes.clear();
    // Ads received so far, to check that this case's retry adds exactly one.
    int received = events->received;
    load();
    if (c.action.empty()) {
      // The case with no action: the build page gets no answer and times out after buildTimeout.
      env.advance(AdSettings::current().buildTimeout);
      EXPECT_FALSE(loader().buildAdWebView()) << "the hidden web view is dismantled";
    } else {
      answer(c.action, c.query);
    }
    ASSERT_TRUE(waitFor([&] { return !events->codes.empty(); }));
    EXPECT_EQ(events->codes, std::vector<long>{c.code});
    EXPECT_EQ(state(), kAdStateFailed);
    // The retry comes after the fallback interval and shows an ad.
    ASSERT_TRUE(loader().reloadTimer() && loader().reloadTimer()->isValid());
    EXPECT_EQ(loader().reloadTimer()->fireTime() - currentClock().monotonicSeconds(),
              AdSettings::current().fallbackReloadInterval);
    env.advance(AdSettings::current().fallbackReloadInterval);
    awaitBuildPage();
    answerAd("/ad");
    awaitSettled();
    pageLoaded();
    EXPECT_EQ(events->received, received + 1);
  }
  // The 400 answer also writes this exact line to the log.
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "<Ads> Server rejected ad parameters.  Typically this is because the ad "
                      "unit ID is incorrect."),
            log.end());
}

// The script's time runs from the build page's start: an engine slow to bring
// up its page process takes none of it, and a page that never starts fails
// in time too.
TEST_F(BannerTest, TheScriptsTimeRunsFromTheBuildPagesStart) {
  server.respond("/ad", 200, "<p>ad</p>");
  const double limit = AdSettings::current().buildTimeout;
  // The engine waits 0.8 of the build limit before starting the page.
  env.backend().loadStartDelay = 0.8 * limit;
  load();
  env.advance(0.8 * limit);
  ASSERT_TRUE(loader().buildAdWebView()->request().url()) << "the build page has started";
  // 1.6 limits after the load but only 0.8 after the page started, and nothing fails.
  env.advance(0.8 * limit);
  EXPECT_TRUE(events->codes.empty()) << "the engine's start counted as the script's time";
  answerAd("/ad");
  awaitSettled();
  EXPECT_EQ(state(), kAdStateRenderingAd);
  pageLoaded();
  EXPECT_EQ(events->received, 1);

  banner->removeFromSuperview();
  banner = makeBanner();
  // A start delay of 1000 seconds is far beyond the limit, so the page never starts in this test.
  env.backend().loadStartDelay = 1000;
  load();
  // It fails one limit after the load, even though the page never started.
  env.advance(limit);
  ASSERT_TRUE(waitFor([&] { return !events->codes.empty(); }));
  EXPECT_EQ(events->codes, std::vector<long>{AdRequestErrorTimeout});
  EXPECT_FALSE(loader().buildAdWebView()) << "the hidden web view is dismantled";
  EXPECT_NE(std::find(log.begin(), log.end(), "<Ads> The ad-building page did not start in time"),
            log.end());
}

TEST_F(BannerTest, FailuresInARowBackOffUpToTheCapAndASuccessResets) {
  server.respond("/500", 500, "down");
  server.respond("/ad", 200, "<p>ad</p>");
  std::vector<double> waits;
  load();
  // Six failures in a row; each later round waits out the previous delay before building again.
  for (int i = 0; i < 6; ++i) {
    if (i > 0) {
      env.advance(waits.back());
      awaitBuildPage();
    }
    answerAd("/500");
    awaitSettled();
    ASSERT_EQ(state(), kAdStateFailed);
    waits.push_back(loader().reloadTimer()->fireTime() - currentClock().monotonicSeconds());
  }
  // The wait doubles from 60 (60, 120, 240, 480); the next double, 960, is held at 900.
  EXPECT_EQ(waits, (std::vector<double>{60, 120, 240, 480, 900, 900}));
  env.advance(waits.back());
  awaitBuildPage();
  answerAd("/ad");
  awaitSettled();
  pageLoaded();
  env.advance(1);
  banner->loadRequest(AdRequest::request());
  awaitBuildPage();
  answerAd("/500");
  awaitSettled();
  // After a shown ad, the first failure waits 60 seconds again.
  EXPECT_EQ(loader().reloadTimer()->fireTime() - currentClock().monotonicSeconds(), 60);
}

// The back-off also grows for ads whose page fails or never loads: only a
// shown ad counts as a success.
TEST_F(BannerTest, PagesThatFailToRenderBackOffToo) {
  server.respond("/ad", 200, "<p>ad</p>");
  auto waitNow = [&] {
    auto t = loader().reloadTimer();
    return t && t->isValid() ? t->fireTime() - currentClock().monotonicSeconds() : 0;
  };
  std::vector<double> waits;
  load();
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      env.advance(waits.back());
      awaitBuildPage();
    }
    answerAd("/ad");
    awaitSettled();
    ASSERT_EQ(state(), kAdStateRenderingAd);
    // Odd rounds let the page time out, even rounds make it fail; both count as failures.
    if (i % 2) {
      env.advance(AdSettings::current().renderTimeout);
    } else {
      engineOf(*loader().webView()).failLoad(Error::make("WebKitNetworkError", 1, "gone"));
    }
    ASSERT_EQ(state(), kAdStateFailed);
    waits.push_back(waitNow());
  }
  // The same doubling as for server errors, over four rounds.
  EXPECT_EQ(waits, (std::vector<double>{60, 120, 240, 480}));
  env.advance(waits.back());
  awaitBuildPage();
  answerAd("/ad");
  awaitSettled();
  pageLoaded();
  // The shown ad ended the back-off.
  banner->loadRequest(AdRequest::request());
  awaitBuildPage();
  answerAd("/ad");
  awaitSettled();
  engineOf(*loader().webView()).failLoad(Error::make("WebKitNetworkError", 1, "gone"));
  // After the shown ad, a failing page waits 60 seconds again.
  EXPECT_EQ(waitNow(), 60);
}

// Whatever ends the banner's page process (a crash, a memory kill, the
// heavy-ad watch), the empty strip is hidden and the next ad comes a second
// later; ends in a row wait as failures do.
TEST_F(BannerTest, AnEndedPageProcessHidesTheStripAndBringsTheNextAd) {
  server.respond("/ad", 200, "<p>ad</p>");
  auto waitNow = [&] {
    auto t = loader().reloadTimer();
    return t && t->isValid() ? t->fireTime() - currentClock().monotonicSeconds() : 0;
  };
  load();
  answerAd("/ad");
  awaitSettled();
  pageLoaded();
  ASSERT_EQ(state(), kAdStateShowingAd);
  ASSERT_FALSE(loader().webView()->isHidden());

  // The shown ad's page process crashes.
  engineOf(*loader().webView()).endProcess(ui::PageProcessEnd::Crashed);
  EXPECT_TRUE(loader().webView()->isHidden()) << "a blank or frozen strip";
  EXPECT_EQ(state(), kAdStateFailed);
  // A crash is retried after kRecoverySeconds, not the fallback interval.
  EXPECT_EQ(waitNow(), AdObjectPrivate::kRecoverySeconds);
  EXPECT_TRUE(events->codes.empty()) << "the ad was received; nothing failed to come";

  env.advance(AdObjectPrivate::kRecoverySeconds);
  awaitBuildPage();
  // It ends again while the next ad is built: the build fails, and the next
  // end in a row waits as a failure does.
  engineOf(*loader().buildAdWebView()).endProcess(ui::PageProcessEnd::ExceededMemory);
  EXPECT_FALSE(loader().buildAdWebView());
  EXPECT_EQ(state(), kAdStateFailed);
  EXPECT_EQ(events->codes, std::vector<long>{AdRequestErrorNetwork});
  // The second end waits twice the fallback interval, the second step of the doubling.
  EXPECT_EQ(waitNow(), 2 * AdSettings::current().fallbackReloadInterval);

  env.advance(waitNow());
  awaitBuildPage();
  answerAd("/ad");
  awaitSettled();
  pageLoaded();
  EXPECT_EQ(state(), kAdStateShowingAd);
  EXPECT_FALSE(loader().webView()->isHidden());
}

// What an ad stored goes when the next ad takes its place.
TEST_F(BannerTest, EachAdStartsWithoutTheStoredDataOfTheAdBefore) {
  server.respond("/ad", 200, "<p>ad</p>");
  // The reference is taken before loading: the same web view's engine serves each ad, so its
  // clearings add up.
  auto& engine = engineOf(*loader().webView());
  load();
  answerAd("/ad");
  awaitSettled();
  ASSERT_EQ(state(), kAdStateRenderingAd);
  // Data is cleared once as the ad starts rendering.
  EXPECT_EQ(engine.websiteDataClearings(), 1);
  pageLoaded();
  EXPECT_EQ(engine.websiteDataClearings(), 1) << "cleared under the ad on show";
  env.advance(1);
  banner->loadRequest(AdRequest::request());
  awaitBuildPage();
  answerAd("/ad");
  awaitSettled();
  // The next ad clears again, making two.
  EXPECT_EQ(engine.websiteDataClearings(), 2);
}

TEST_F(BannerTest, ScriptHostDownRetriesOrBuildsFromTheCopyOnDisk) {
  // The script host answers 503, and there is no copy on disk yet.
  server.respond(kScriptPath, 503, "");
  banner->loadRequest(AdRequest::request());
  ASSERT_TRUE(waitFor([&] { return !events->codes.empty(); }));
  EXPECT_EQ(events->codes, std::vector<long>{AdRequestErrorNetwork});
  EXPECT_EQ(state(), kAdStateScriptFailed);
  // A first launch with the script host down is not the end of the banner.
  ASSERT_TRUE(loader().reloadTimer() && loader().reloadTimer()->isValid());
  serveScript();
  // After serveScript the retry at the fallback interval gets the script and builds.
  env.advance(AdSettings::current().fallbackReloadInterval);
  awaitBuildPage();

  // With a copy on disk, a failed check builds from it.
  answer("unableToServe", "");
  ASSERT_TRUE(waitFor([&] { return state() == kAdStateFailed; }));
  // Removing the stored statistics makes the daily check due again.
  defaults->removeObjectForKey("ads_stats_AdObjectPrivate");  // the check is due again
  server.respond(kScriptPath, 500, "");
  events->codes.clear();
  banner->loadRequest(AdRequest::request());
  awaitBuildPage();
  EXPECT_TRUE(events->codes.empty());
  // Three script requests: the 503, the served one, and the 500 on the second check.
  EXPECT_EQ(requestsTo(kScriptPath), 3u);
}

TEST_F(BannerTest, ANotModifiedAdShowsTheCopyOnDisk) {
  int served = 0;
  server.on("/ad", [&](SoupServerMessage* msg, const ReceivedRequest& r) {
    // The server answers 304 to any conditional request and otherwise numbers each ad it serves.
    if (r.headers.value("If-Modified-Since")) return TestServer::reply(msg, 304);
    TestServer::reply(msg, 200, "<p>ad " + std::to_string(++served) + "</p>",
                      {{"Last-Modified", kLastModified}});
  });
  showAd("/ad");
  // A second banner gets the same ad URL while the first one's copy is on disk.
  auto second = std::make_shared<AdBannerView>(ui::Rect(0, 0, 320, 50));
  env.window().addSubview(second);
  second->setRootViewController(root.get());
  second->loadRequest(AdRequest::request());
  auto& l2 = *second->loader();
  ASSERT_TRUE(waitFor([&] { return l2.buildAdWebView() != nullptr; }));
  // Plays the script's loadAdURL message on the second banner's build page, asking for the same ad
  // URL.
  engineOf(*l2.buildAdWebView())
      .navigate("admsg://sdk/loadAdURL?type=mobile&url=" +
                    escapeQueryValue(server.url("/ad").absoluteString()),
                ui::NavigationType::Other);
  ASSERT_TRUE(waitFor([&] { return l2.state() == kAdStateRenderingAd; }));
  // The second banner shows the first banner's copy; the server served one ad and answered /ad
  // twice.
  EXPECT_EQ(engineOf(*l2.webView()).lastHTML(), "<p>ad 1</p>");
  EXPECT_EQ(served, 1);
  EXPECT_EQ(requestsTo("/ad"), 2u);
}

// Two banners on one ad URL share its disk copy; one moving on to another
// ad must not delete the copy the other is checking.
TEST_F(BannerTest, TwoBannersOnOneAdKeepTheirSharedCopy) {
  SoupServerMessage* held = nullptr;
  // A conditional request is paused and kept in held, so the test chooses when the 304 arrives.
  server.on("/ad", [&](SoupServerMessage* msg, const ReceivedRequest& r) {
    if (!r.headers.value("If-Modified-Since"))
      return TestServer::reply(msg, 200, "<p>ad</p>", {{"Last-Modified", kLastModified}});
    soup_server_message_pause(msg);
    held = msg;
  });
  server.respond("/other", 200, "<p>other</p>");
  showAd("/ad");
  std::string path = *loader().adHTML()->filePath();

  auto second = makeBanner();
  auto& l2 = *second->loader();
  second->loadRequest(AdRequest::request());
  ASSERT_TRUE(waitFor([&] { return l2.buildAdWebView() != nullptr; }));
  engineOf(*l2.buildAdWebView())
      .navigate("admsg://sdk/loadAdURL?type=mobile&url=" +
                    escapeQueryValue(server.url("/ad").absoluteString()),
                ui::NavigationType::Other);
  ASSERT_TRUE(waitFor([&] { return held != nullptr; })) << "a conditional request";

  // The first banner moves on while the second one's check is out.
  banner->loadRequest(AdRequest::request());
  awaitBuildPage();
  answerAd("/other");
  awaitSettled();
  pageLoaded();
  // The first banner moving on to /other leaves the shared copy in place while the second still
  // needs it.
  EXPECT_TRUE(fileExists(path));

  TestServer::reply(held, 304);
  soup_server_message_unpause(held);
  ASSERT_TRUE(waitFor([&] { return l2.state() != kAdStateLoadingAd; }));
  EXPECT_EQ(l2.state(), kAdStateRenderingAd);
  EXPECT_EQ(engineOf(*l2.webView()).lastHTML(), "<p>ad</p>");
  EXPECT_TRUE(events->codes.empty());

  // The last banner to let go of the copy deletes it.
  second->removeFromSuperview();
  second.reset();
  // Removing and releasing the second banner, the last holder, deletes the file.
  EXPECT_FALSE(fileExists(path));
}

TEST_F(BannerTest, ThePreviousPagesFailureIsNoFailureOfTheNextAd) {
  server.respond("/ad", 200, "<p>ad</p>", {{"X-Ads-Refresh-Rate", "30"}});
  server.on("/slow",
            [](SoupServerMessage* msg, const ReceivedRequest&) { soup_server_message_pause(msg); });
  showAd("/ad");
  // The engine of the page on show; its later failures come while the next ad is made.
  auto& page = engineOf(*loader().webView());
  env.advance(30);
  awaitBuildPage();
  // A cancelled load and a network failure during building leave the state unchanged and report
  // nothing.
  page.failLoad(Error::make(std::string(ui::kWebLoadCancelledDomain), ui::kWebLoadCancelledCode,
                            "cancelled"));
  page.failLoad(Error::make("WebKitNetworkError", 1, "gone"));  // while building
  EXPECT_EQ(state(), kAdStateBuildingURL);
  answerAd("/slow");
  ASSERT_TRUE(waitFor([&] { return requestsTo("/slow") == 1; }));
  // A failure of the old page while loading is ignored as well.
  page.failLoad(Error::make("WebKitNetworkError", 1, "gone"));  // while loading
  EXPECT_EQ(state(), kAdStateLoadingAd);
  EXPECT_TRUE(events->codes.empty());
}

// After a failure (7) and while the daily script check runs (1), the page on
// screen is still the previous one: its failure reports nothing and opens
// no way for a second load beside the one under way.
TEST_F(BannerTest, ThePreviousPagesFailureAfterAFailureOrDuringTheScriptCheckIsIgnored) {
  server.respond("/ad", 200, "<p>ad</p>");
  server.respond("/500", 500, "down");
  showAd("/ad");
  auto& page = engineOf(*loader().webView());
  auto gone = Error::make("WebKitNetworkError", 1, "gone");

  banner->loadRequest(AdRequest::request());
  awaitBuildPage();
  answerAd("/500");
  awaitSettled();
  ASSERT_EQ(events->codes, std::vector<long>{AdRequestErrorServer});
  // The old page failing after the new ad failed adds no code and does not raise the failure count
  // past 1.
  page.failLoad(gone);
  EXPECT_EQ(state(), kAdStateFailed);
  EXPECT_EQ(events->codes, std::vector<long>{AdRequestErrorServer});
  EXPECT_EQ(loader().consecutiveFailures(), 1);

  SoupServerMessage* held = nullptr;
  // The script request is paused and kept in held, so the daily check stays under way.
  server.on(kScriptPath, [&](SoupServerMessage* msg, const ReceivedRequest&) {
    soup_server_message_pause(msg);
    held = msg;
  });
  defaults->removeObjectForKey("ads_stats_AdObjectPrivate");  // the check is due again
  events->codes.clear();
  banner->loadRequest(AdRequest::request());
  ASSERT_TRUE(waitFor([&] { return held != nullptr; }));
  ASSERT_EQ(state(), kAdStateFetchingScript);
  page.failLoad(gone);
  EXPECT_EQ(state(), kAdStateFetchingScript);
  EXPECT_TRUE(events->codes.empty());
  // A load request during the check starts no build page.
  banner->loadRequest(AdRequest::request());
  EXPECT_FALSE(loader().buildAdWebView()) << "no build beside the script check";
  // Answering 304 lets the check end and the build go on; two script requests in all.
  TestServer::reply(held, 304);
  soup_server_message_unpause(held);
  awaitBuildPage();
  EXPECT_EQ(requestsTo(kScriptPath), 2u);
}

TEST_F(BannerTest, AnAdPageThatFailsOrNeverLoadsFailsAndRetries) {
  server.respond("/ad", 200, "<p>ad</p>");
  load();
  answerAd("/ad");
  awaitSettled();
  // A cancelled load is the previous page's, not this one's.
  engineOf(*loader().webView())
      .failLoad(Error::make(std::string(ui::kWebLoadCancelledDomain), ui::kWebLoadCancelledCode,
                            "cancelled"));
  EXPECT_EQ(state(), kAdStateRenderingAd);
  engineOf(*loader().webView()).failLoad(Error::make("WebKitNetworkError", 1, "gone"));
  EXPECT_EQ(state(), kAdStateFailed);
  EXPECT_EQ(events->codes, std::vector<long>{AdRequestErrorNetwork});
  ASSERT_TRUE(loader().reloadTimer() && loader().reloadTimer()->isValid());

  // A page that never finishes loading times out, on a limit of its own.
  AdSettings settings = AdSettings::current();
  // A render limit of 4 seconds: rendering at 3.9 s, failed with a timeout at exactly 4 s.
  settings.renderTimeout = 4;
  AdSettings::setCurrent(settings);
  events->codes.clear();
  env.advance(AdSettings::current().fallbackReloadInterval);
  awaitBuildPage();
  answerAd("/ad");
  awaitSettled();
  ASSERT_EQ(state(), kAdStateRenderingAd);
  env.advance(3.9);
  EXPECT_EQ(state(), kAdStateRenderingAd);
  env.advance(0.1);
  EXPECT_EQ(state(), kAdStateFailed);
  EXPECT_EQ(events->codes, std::vector<long>{AdRequestErrorTimeout});
  EXPECT_TRUE(loader().reloadTimer() && loader().reloadTimer()->isValid());
}

TEST_F(BannerTest, WithoutARootViewControllerNothingLoads) {
  banner->setRootViewController(nullptr);
  banner->loadRequest(AdRequest::request());
  // The failure is reported at once, with this exact line in the log, and the banner stays idle
  // without fetching the script.
  EXPECT_EQ(events->codes, std::vector<long>{AdRequestErrorInvalidParameters});
  EXPECT_EQ(log.back(),
            "<Ads> Must set the rootViewController property of AdBannerView before calling "
            "loadRequest:");
  EXPECT_EQ(state(), kAdStateIdle);
  EXPECT_EQ(requestsTo(kScriptPath), 0u);
}

// The host may let the banner go from any report it hears: each way to a
// report, with a host that drops the banner there. Run under
// AddressSanitizer this catches any use of the loader after it is gone.
TEST_F(BannerTest, AHostMayLetTheBannerGoFromAnyReport) {
  // The first case's script host answers 503, with no copy on disk yet.
  server.respond(kScriptPath, 503, "");  // first: no copy on disk yet
  server.respond("/ad", 200, "<p>ad</p>",
                 {{"X-Ads-Tracking-Urls", server.url("/imp").absoluteString()}});
  server.respond("/imp", 200);
  server.respond("/500", 500, "down");
  server.respond("/empty", 200, " ");
  struct Case {
    const char* name;
    std::function<void()> leadToReport;
  };
  auto fail = [&] {
    engineOf(*loader().webView()).failLoad(Error::make("WebKitNetworkError", 1, "gone"));
  };
  const Case cases[] = {
      {"script host down", [] {}},
      {"ad shown",
       [&] {
         answerAd("/ad");
         awaitSettled();
         pageLoaded();
       }},
      {"server error", [&] { answerAd("/500"); }},
      {"empty ad", [&] { answerAd("/empty"); }},
      {"script refuses", [&] { answer("unableToServe", "reason=nofill"); }},
      {"script silent", [&] { env.advance(AdSettings::current().buildTimeout); }},
      {"page fails",
       [&] {
         answerAd("/ad");
         awaitSettled();
         fail();
       }},
      {"page never loads",
       [&] {
         answerAd("/ad");
         awaitSettled();
         env.advance(AdSettings::current().renderTimeout);
       }},
      {"system too old", [] {}},
  };
  const std::string osVersion = Device::shared().osVersion();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!banner) banner = makeBanner();
    std::weak_ptr<AdObjectPrivate> weakLoader = banner->loader();
    // Reports heard so far, ads and failures together, so exactly one more can be checked.
    int heard = events->received + int(events->codes.size());
    // The host drops the banner from whatever report comes next.
    events->then = [&] {
      banner->removeFromSuperview();
      banner.reset();
    };
    // This case runs with a different device OS version, put back after the loop.
    if (std::string_view(c.name) == "system too old") Device::shared().setOsVersion("2.2.1");
    banner->loadRequest(AdRequest::request());
    // With the script host down there is no build page to wait for.
    if (std::string_view(c.name) != "script host down" && banner) awaitBuildPage();
    if (banner) c.leadToReport();
    ASSERT_TRUE(waitFor([&] { return !banner; })) << "no report";
    events->then = nullptr;
    EXPECT_EQ(events->received + int(events->codes.size()), heard + 1);
    // The loader is gone once the banner is dropped.
    EXPECT_TRUE(weakLoader.expired());
    // Time and the run loop move on so any timer left by the gone loader would fire now.
    env.advance(100);
    RunLoop::main().runUntil([] { return false; }, 0.05);
    // After the first case the script is served, so later cases build.
    if (std::string_view(c.name) == "script host down") serveScript();
  }
  Device::shared().setOsVersion(osVersion);
}

TEST_F(BannerTest, ABannerGoneMidLoadLeavesNothingBehind) {
  server.respond("/ad", 200, "<p>ad</p>", {{"X-Ads-Refresh-Rate", "30"}});
  load();
  // The count of utilities while loading, expected to fall once the banner is gone.
  size_t companions = AdPrivateUtilities::count();
  std::weak_ptr<AdObjectPrivate> weakLoader = banner->loader();
  std::weak_ptr<ui::WebView> weakBuild = loader().buildAdWebView();
  answerAd("/ad");
  banner->removeFromSuperview();
  // The banner is dropped right after the build page was answered, before the ad request is made.
  banner.reset();
  EXPECT_TRUE(weakLoader.expired());
  EXPECT_LT(AdPrivateUtilities::count(), companions);
  env.advance(100);
  RunLoop::main().runUntil([] { return false; }, 0.2);
  EXPECT_TRUE(weakBuild.expired());
  // The ad URL was never requested, and the host heard nothing.
  EXPECT_EQ(requestsTo("/ad"), 0u);
  EXPECT_EQ(events->received, 0);
  EXPECT_TRUE(events->codes.empty());
}

}  // namespace
