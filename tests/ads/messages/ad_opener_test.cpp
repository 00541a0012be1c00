/*
 * Drives AdOpener against the AdDelegateTest fixture. The fixture's screen factory records each
 * screen made (kind, page loaded, options, whether presented), the loader records the click URLs
 * it pings, and the host records delegate events. openNotification turns an "open" message's a, u,
 * html and o items into a browser, web-app or app opening. A screen needs a press and no ad screen
 * already open. Leaving the application needs a user action, an allowed scheme and a platform that
 * can open the URL.
 */
#include "ads/messages/ad_opener.h"

#include <gtest/gtest.h>

#include "../ad_web_view_delegate_fixture.h"
#include "ads/foundation/ad_click_tracker.h"
#include "platform/net/testing/test_server.h"
#include "platform/ui/alert.h"
#include "platform/ui/application.h"
#include "platform/ui/mail_composer.h"

using namespace flumora;
using namespace flumora::adtest;

namespace {

class AdOpenerTest : public AdDelegateTest {
 protected:
  // Screens are presented on root, delegate calls go through the loader's manager, and the loader,
  // acting as ad controller, pings loader.clicks on each opening.
  AdOpenerTest() {
    opener.setViewController(root.get());
    opener.setDelegateManager(loader.manager);
    opener.setAdController(&loader);
    loader.clicks = {*Url::fromString("http://127.0.0.1:47821/click/9")};
  }
  // Builds an "open" message from its items, as a parsed message URL would provide them.
  static AdNotification open(std::initializer_list<std::pair<std::string_view, Value>> params) {
    return AdNotification("open", Dictionary(params));
  }
  AdOpener opener;
};

TEST_F(AdOpenerTest, OpenMessagesReachTheirTargets) {
  struct Case {
    AdNotification message;
    std::string kind;  // the screen made, or "" for none
    std::string loaded;
    int orientations;
  } cases[] = {
      {open({{"a", "browser"}, {"u", "http://l.example/1"}}), "browser", "http://l.example/1",
       kAdOrientationAny},
      {open({{"a", "video"}, {"u", "http://l.example/v"}, {"o", "l"}}), "browser",
       "http://l.example/v", kAdOrientationLandscape},
      {open({{"a", "webapp"}, {"u", "http://l.example/w"}, {"o", "p"}}), "webapp",
       "http://l.example/w", kAdOrientationPortrait},
      {open({{"a", "webapp"}, {"html", "<p>hi</p>"}, {"o", "x"}}), "webapp", "html:<p>hi</p>",
       kAdOrientationAny},
      {open({{"a", "browser"}}), "", "", 0},
      {open({{"a", "browser"}, {"html", "<p>hi</p>"}}), "", "", 0},
      {open({{"a", "webapp"}}), "", "", 0},
  };
  // An "o" of l or p picks landscape or portrait, and any other value means any orientation; video
  // opens the browser; html is loaded as "html:" followed by the markup. Without a usable u, or
  // with html for a browser, nothing is made and no click URL is pinged.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loaded.empty() ? "none" : c.loaded);
    factory->screens.clear();
    loader.tracked.clear();
    opener.openNotification(c.message, true);
    if (c.kind.empty()) {
      EXPECT_TRUE(factory->screens.empty());
      EXPECT_TRUE(loader.tracked.empty());
      continue;
    }
    ASSERT_EQ(factory->screens.size(), 1u);
    const ScreenRecord& screen = *factory->screens[0];
    EXPECT_EQ(screen.kind, c.kind);
    EXPECT_EQ(screen.loaded, c.loaded);
    EXPECT_TRUE(screen.presented);
    EXPECT_EQ(screen.options.supportedOrientations, c.orientations);
    // The click URLs are pinged once per opening.
    EXPECT_EQ(loader.tracked, std::vector<std::vector<Url>>{loader.clicks});  // didOpen
  }
}

TEST_F(AdOpenerTest, OpeningsCountTheClickAndHandOverTheReferrerAndOpener) {
  auto page = std::make_shared<AdWebView>();
  opener.setOpeningWebView(page);
  opener.setReferringURL(Url::fromString(kNetworkPage));
  // addValue(0, ...) reads the prior click count without changing it.
  int64_t before =
      AdStatistics::sharedStatistics().store().addValue(0, kAdParameterPriorClickCount);
  opener.openNotification(open({{"a", "browser"}, {"u", "http://l.example/1"}}), true);
  ASSERT_EQ(factory->screens.size(), 1u);
  EXPECT_EQ(factory->screens[0]->referringURL->absoluteString(), kNetworkPage);
  EXPECT_EQ(factory->screens[0]->options.openingWebView.lock(), page);
  EXPECT_EQ(AdStatistics::sharedStatistics().store().addValue(0, kAdParameterPriorClickCount),
            before + 1);
}

TEST_F(AdOpenerTest, AScreenNeedsAPressAndOneIsOpenAtATime) {
  // Without a press nothing covers the application.
  opener.openNotification(open({{"a", "webapp"}, {"html", "<form>password</form>"}}), false);
  opener.openBrowserToURL(Url::fromString("http://l.example/"), 1, false);
  EXPECT_TRUE(factory->screens.empty());
  EXPECT_TRUE(loader.tracked.empty());
  EXPECT_TRUE(logged("Refused a full-screen screen without a press"));

  // Pressed, one; the screen granted its first load as the user's.
  factory->screensStayOpen = true;
  opener.openWebApp(Url::fromString("http://l.example/w"), 1, true);
  ASSERT_EQ(factory->screens.size(), 1u);
  EXPECT_TRUE(factory->screens[0]->granted);
  // Further ones, pressed or not, while it is open: ignored, logged once.
  opener.openWebApp(Url::fromString("http://l.example/w2"), 1, true);
  opener.openBrowserToURL(Url::fromString("http://l.example/b"), 1, true);
  opener.openWebAppWithHTML("<p/>", 1, true);
  EXPECT_EQ(factory->screens.size(), 1u);
  EXPECT_EQ(logCount("Ignored a screen over an ad screen already open"), 1u);
  // Once it is gone, the next press opens again.
  factory->screensStayOpen = false;
  // With the screen closed, a press opens a second one.
  opener.openBrowserToURL(Url::fromString("http://l.example/b"), 1, true);
  EXPECT_EQ(factory->screens.size(), 2u);
}

TEST_F(AdOpenerTest, NothingIsPresentedWithoutAViewControllerOrFactory) {
  // Without a view controller nothing is presented and no click URL is pinged, for any kind of
  // screen.
  opener.setViewController(nullptr);
  opener.openBrowserToURL(Url::fromString("http://l.example/"), 1);
  opener.openWebAppWithHTML("<p/>", 1);
  opener.openEmailComposer(Url::fromString("mailto:a@example.org"));
  EXPECT_TRUE(factory->screens.empty());
  EXPECT_TRUE(loader.tracked.empty());

  opener.setViewController(root.get());
  // Without a factory, openWebApp makes nothing and pings nothing.
  AdScreenFactory::setShared(nullptr);
  opener.openWebApp(Url::fromString("http://l.example/"), 1);
  EXPECT_TRUE(loader.tracked.empty());
}

TEST_F(AdOpenerTest, LeavesTheApplicationOnlyForAUsersActionAndAnAllowedScheme) {
  struct Case {
    std::string url;
    bool userAction;
    bool leaves;
  } cases[] = {
      {"tel:+15550100", true, true},        {"sms:+15550100", true, true},
      {"https://x.example/", true, true},   {"store-apps://details?id=3", true, true},
      {"APPSTREAM://app", true, true},      {"tel:+15550100", false, false},
      {"javascript:alert(1)", true, false}, {"file:///etc/passwd", true, false},
      {"x-custom://run", true, false},
  };
  // tel, sms, https, store-apps and appstream leave the application, the last matched regardless
  // of case; javascript, file and unknown schemes do not, and nothing leaves without a user
  // action. A departure opens the URL once, tells the host willLeaveApplication and pings the
  // click URLs once.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    env.backend().openedURLs.clear();
    host->events.clear();
    loader.tracked.clear();
    opener.openNotification(open({{"a", "app"}, {"u", Value(c.url)}}), c.userAction);
    // The departure is queued, so pending work must run before it shows.
    env.runPending();
    EXPECT_EQ(env.backend().openedURLs.size(), c.leaves ? 1u : 0u);
    EXPECT_EQ(host->events, c.leaves ? std::vector<std::string>{"willLeaveApplication"}
                                     : std::vector<std::string>{});
    EXPECT_EQ(loader.tracked.size(), c.leaves ? 1u : 0u);
  }
}

// Nothing here opens the link (no store installed): a short notice instead
// of nothing; from an ad screen its button is the way back out of it.
TEST_F(AdOpenerTest, WillLeaveApplicationOnlyWhenThePlatformCanOpenTheURL) {
  // A screen the opener can close; relinquished counts the calls.
  struct Screen : ui::ViewController, AdRelinquishableScreen {
    void relinquishScreen() override { ++relinquished; }
    int relinquished = 0;
  };
  auto screen = std::make_shared<Screen>();
  // The backend refuses every URL, so openApp falls back to a notice.
  env.backend().urlsOpen = false;
  for (bool fromScreen : {false, true}) {
    SCOPED_TRACE(fromScreen);
    // The first pass opens from the root controller, the second from the relinquishable screen.
    if (fromScreen) opener.setViewController(screen.get());
    opener.openApp(Url::fromString("store-apps://details?id=3"), true);
    env.runPending();
    EXPECT_TRUE(host->events.empty());
    EXPECT_TRUE(env.backend().openedURLs.empty());
    auto notices = ui::AlertView::visibleAlerts();
    ASSERT_EQ(notices.size(), 1u);
    // The button reads Back when opening from an ad screen, and tapping it relinquishes that
    // screen; otherwise it reads OK.
    EXPECT_EQ(notices[0]->buttonTitleAtIndex(0), fromScreen ? "Back" : "OK");
    notices[0]->tapButtonAtIndex(0);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_EQ(screen->relinquished, fromScreen ? 1 : 0);
  }
}

TEST_F(AdOpenerTest, WaitsForRunningPingsThreeTimesAtMostAndPingsClickURLsOnce) {
  // Without background tasks a running ping holds the departure back.
  ui::Application::shared().setMultitaskingSupported(false);
  net::testing::TestServer server;
  std::vector<SoupServerMessage*> held;
  server.on("/slow", [&](SoupServerMessage* msg, const net::testing::ReceivedRequest&) {
    // Pausing the request keeps the ping active for the rest of the test.
    soup_server_message_pause(msg);
    held.push_back(msg);
  });
  AdClickTracker ping;
  ping.trackURL(server.url("/slow"));
  ASSERT_TRUE(AdClickTracker::activeTrackings());

  opener.openApp(Url::fromString("tel:+15550100"), true);
  // The attempts at 0, 0.3 and 0.6 s each find the ping running and retry 0.3 s later.
  for (double t : {0.0, 0.3, 0.6}) {
    SCOPED_TRACE(t);
    env.runPending();
    EXPECT_TRUE(env.backend().openedURLs.empty());
    EXPECT_TRUE(host->events.empty());
    env.advance(0.3);
  }
  env.runPending();  // the fourth attempt, 0.9 s later, goes ahead
  EXPECT_EQ(env.backend().openedURLs, std::vector<std::string>{"tel:+15550100"});
  EXPECT_EQ(host->events, std::vector<std::string>{"willLeaveApplication"});
  EXPECT_EQ(loader.tracked.size(), 1u);  // click URLs pinged once, not per attempt
  // The shared retry count resets once the departure goes ahead.
  EXPECT_EQ(AdOpener::retryCount(), 0);

  // An opener that goes away while it waits leaves the next one its full wait.
  {
    AdOpener doomed;
    doomed.openApp(Url::fromString("tel:+15550101"), true);
    env.advance(0.3);
    // Two attempts have run so far (at 0 and 0.3 s); the destructor then resets the shared count.
    EXPECT_EQ(AdOpener::retryCount(), 2);
  }
  EXPECT_EQ(AdOpener::retryCount(), 0);
  // Ending the tracker and releasing the paused requests lets the server finish.
  ping.reset();
  for (SoupServerMessage* msg : held) soup_server_message_unpause(msg);
  ui::Application::shared().setMultitaskingSupported(true);
}

TEST_F(AdOpenerTest, MailtoFieldsAndUnsafeAddresses) {
  struct Case {
    std::string url;
    std::vector<std::string> to, cc, bcc;
    std::string subject, body;
  } cases[] = {
      // The recipient stays whole, commas and all; cc and bcc are split.
      {"mailto:a@example.org,b@example.org?cc=c@example.org,d@example.org&bcc=e@example.org"
       "&subject=Hello%20there&body=Line",
       {"a@example.org,b@example.org"},
       {"c@example.org", "d@example.org"},
       {"e@example.org"},
       "Hello there",
       "Line"},
      {"mailto:a@example.org", {"a@example.org"}, {}, {}, "", ""},
      // Addresses that carry line breaks or angle brackets are dropped.
      {"mailto:a@example.org?cc=x@example.org%0D%0ABcc:spy@example.org,ok@example.org"
       "&bcc=%3Cevil@example.org%3E",
       {"a@example.org"},
       {"ok@example.org"},
       {},
       "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    opener.openEmailComposer(Url::fromString(c.url));
    // The composer is presented on root, so root's presented controller holds it.
    auto* composer = dynamic_cast<ui::MailComposeViewController*>(root->presentedViewController());
    ASSERT_NE(composer, nullptr);
    ui::MailMessage m = composer->message();
    EXPECT_EQ(m.to, c.to);
    EXPECT_EQ(m.cc, c.cc);
    EXPECT_EQ(m.bcc, c.bcc);
    EXPECT_EQ(m.subject, c.subject);
    EXPECT_EQ(m.body, c.body);
    EXPECT_FALSE(m.isHTML);
    composer->cancel();  // the opener dismisses it
    // Dismissal follows the cancel later, so the clock moves on before the check.
    env.advance(1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
  }
}

}  // namespace
