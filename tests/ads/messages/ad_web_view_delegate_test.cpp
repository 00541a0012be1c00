/*
 * Drives the web view delegates through the shared AdDelegateTest fixture and a scripted engine.
 * Each test shows a page, calls navigate() with a URL, navigation type and gesture flag, runs
 * queued work with env.runPending(), and then checks what the backend, the log, the page's
 * evaluated scripts and the notification center recorded. navigate() returns whether the engine
 * may go on to load the URL. Which messages a page may send depends on whether it is the network's
 * page or a third-party one, and on which delegate (browser, banner or the plain build-page one)
 * serves it. Time-windowed rules are driven with env.advance.
 */
#include "ads/messages/ad_web_view_delegate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "../ad_web_view_delegate_fixture.h"
#include "ads/foundation/ad_network_utilities.h"
#include "ads/messages/ad_web_view_delegate_banner.h"
#include "ads/messages/ad_web_view_delegate_browser.h"
#include "ads/signals/ad_signals.h"
#include "platform/ui/mail_composer.h"

using namespace flumora;
using namespace flumora::adtest;
using ui::NavigationType;

namespace {

// A screen that counts relinquishScreen calls, so each close message can be matched to one
// giving-up of the screen.
struct Relinquishable : ui::ViewController, AdRelinquishableScreen {
  int relinquished = 0;
  void relinquishScreen() override { ++relinquished; }
};

// Every test starts from a fresh browser delegate and a view that has already finished loading the
// network's page.
class AdWebViewDelegateTest : public AdDelegateTest {
 protected:
  // The in-app browser's delegate on one of the network's pages: every
  // message of the table is allowed there.
  std::shared_ptr<AdBrowserWebViewDelegate> delegate = std::make_shared<AdBrowserWebViewDelegate>();
  // showPage finishes the load, so that load has already been announced and has evaluated the
  // orientation script, which is why later tests clear webActions or compare script counts.
  std::shared_ptr<AdWebView> view = showPage(*delegate, kNetworkPage);
};

TEST_F(AdWebViewDelegateTest, ClassifiesNavigationsByScheme) {
  struct Case {
    std::string url;
    NavigationType type;
    bool gesture;
    bool loads;
    std::vector<std::string> openedOutside;
    bool announced;  // "didReceiveWebAction" posted
  } cases[] = {
      {"http://example.org/a", NavigationType::LinkClicked, false, true, {}, true},
      {"HTTPS://example.org/a", NavigationType::FormSubmitted, false, true, {}, true},
      {"about:blank", NavigationType::LinkClicked, false, true, {}, true},
      // A navigation of type "other" to a path of at most one character is not announced.
      {"http://example.org/", NavigationType::Other, false, true, {}, false},
      {"http://example.org/ab", NavigationType::Other, false, true, {}, true},
      {"file:///etc/passwd", NavigationType::LinkClicked, true, false, {}, true},
      // Other schemes go to the desktop, only for a user's action and an allowed scheme.
      {"tel:+15550100", NavigationType::LinkClicked, true, false, {"tel:+15550100"}, true},
      {"store-apps://details?id=7",
       NavigationType::LinkClicked,
       true,
       false,
       {"store-apps://details?id=7"},
       true},
      {"tel:+15550100", NavigationType::Other, false, false, {}, true},
      {"ftp://example.org/f", NavigationType::LinkClicked, true, false, {}, true},
      // A message scheme written in capitals is no message; nor is it allowed out.
      {"ADMSG://x/vibrate", NavigationType::LinkClicked, true, false, {}, true},
  };
  // The loop never advances the clock, so this one press stays recent for every case that carries
  // a gesture.
  view->notePress();  // the user has just pressed the page
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    env.backend().openedURLs.clear();
    webActions.clear();
    EXPECT_EQ(navigate(*view, c.url, c.type, c.gesture), c.loads);
    env.runPending();
    EXPECT_EQ(env.backend().openedURLs, c.openedOutside);
    // ASSERT stops the case before webActions[0] is read when nothing was expected to be posted.
    ASSERT_EQ(webActions.size(), c.announced ? 1u : 0u);
    if (c.announced) {
      EXPECT_EQ(webActions[0].get("u").str(), c.url);
    }
  }
  EXPECT_EQ(env.backend().vibrations, 0);
  EXPECT_TRUE(logged("Refused to open outside the application: ftp://example.org/f"));
}

// The gesture flag is set but notePress was never called, so the navigation is refused and logged
// rather than opened.
TEST_F(AdWebViewDelegateTest, AGestureOnAPageNeverPressedIsNotTheUsers) {
  // The engine also reports script the application runs in the page (the
  // orientation call, answers to the page) as a gesture.
  EXPECT_FALSE(navigate(*view, "sms:+15550100", NavigationType::Other, true));
  env.runPending();
  EXPECT_TRUE(env.backend().openedURLs.empty());
  EXPECT_TRUE(logged("Refused to open outside the application: sms:+15550100"));
}

// The cases bracket the press window: 0.9 s after a press a tel: link still goes out, 1.5 s after
// it does not, and without any press it never does.
TEST_F(AdWebViewDelegateTest, APressLicensesTheEnginesGesturesForAMomentOnly) {
  struct Case {
    const char* what;
    double pressedAgo;  // seconds; negative for never
    bool leaves;
  } cases[] = {
      {"just pressed", 0, true},
      {"pressed 0.9 s ago", 0.9, true},
      {"pressed 1.5 s ago", 1.5, false},
      {"never pressed", -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the previous case's press so that each case stands alone.
    view->setTouched(false);
    if (c.pressedAgo >= 0) {
      view->notePress();
      env.advance(c.pressedAgo);
    }
    env.backend().openedURLs.clear();
    navigate(*view, "tel:+15550100", NavigationType::LinkClicked, true);
    env.runPending();
    EXPECT_EQ(env.backend().openedURLs.size(), c.leaves ? 1u : 0u);
    // touched() stays true even when the press is too old to license leaving, so the expiry is
    // judged apart from the flag.
    EXPECT_EQ(view->touched(), c.pressedAgo >= 0) << "the flag keeps its meaning";
  }
}

// A redirect to another scheme may leave the app after a pressed link, or during a load begun with
// beginUserInitiatedLoad; once a new page is shown, neither applies.
TEST_F(AdWebViewDelegateTest, RedirectsOfAUsersNavigationOrOfAClickThroughMayLeave) {
  // A link the user followed redirects to a store link.
  view->notePress();
  EXPECT_TRUE(
      navigate(*view, "http://127.0.0.1:47821/click?to=store", NavigationType::LinkClicked, true));
  // false tells the engine not to follow the redirect; the store URL goes to the backend instead
  // once pending work runs.
  EXPECT_FALSE(engine(*view).redirect("store-apps://details?id=1"));
  env.runPending();
  EXPECT_EQ(env.backend().openedURLs, std::vector<std::string>{"store-apps://details?id=1"});

  // A screen opened for a click loads the click-through, which redirects out.
  view->setTouched(false);
  env.backend().openedURLs.clear();
  // Marks the next load as the user's, even though the touched flag was cleared just above.
  delegate->beginUserInitiatedLoad();
  view->loadRequest(net::UrlRequest::withURL("http://127.0.0.1:47821/click?to=store"));
  env.runPending();
  EXPECT_FALSE(engine(*view).redirect("appstream://org.example.App"));
  env.runPending();
  EXPECT_EQ(env.backend().openedURLs, std::vector<std::string>{"appstream://org.example.App"});

  // Once that load is over, the landing page's own navigations may not leave.
  env.backend().openedURLs.clear();
  // Showing the landing page ends the user-initiated load, so its own navigation with no gesture
  // is refused.
  showPage(*delegate, kThirdPartyPage, view);
  EXPECT_FALSE(navigate(*view, "tel:+15550100", NavigationType::Other, false));
  env.runPending();
  EXPECT_TRUE(env.backend().openedURLs.empty());
}

// The User-Agent header of a navigation's request becomes the shared user agent string.
TEST_F(AdWebViewDelegateTest, TakesTheUserAgentFromRequests) {
  engine(*view).navigate("http://example.org/ua", NavigationType::LinkClicked,
                         {{"User-Agent", "TestEngine/1.0"}});
  EXPECT_EQ(AdNetworkUtilities::userAgentString(), "TestEngine/1.0");
}

// The host part of a message URL is ignored and its path names the action; the announcement
// carries the whole URL under "u" and the action under "a".
TEST_F(AdWebViewDelegateTest, MessagesAreAnnouncedAndNeverLoaded) {
  webActions.clear();  // the page's own load was announced too
  EXPECT_FALSE(navigate(*view, "admsg://any/vibrate?x=1"));
  ASSERT_EQ(webActions.size(), 1u);
  EXPECT_EQ(webActions[0].get("u").str(), "admsg://any/vibrate?x=1");
  EXPECT_EQ(webActions[0].get("a").str(), "vibrate");
  EXPECT_EQ(env.backend().vibrations, 1);

  // A message scheme without a message: refused, and nothing else happens.
  webActions.clear();
  // An empty admsg path and an unknown adcmd command are both refused, with no announcement and
  // nothing opened, even with a press and a gesture.
  EXPECT_FALSE(navigate(*view, "admsg://any/", NavigationType::LinkClicked, true));
  EXPECT_FALSE(
      navigate(*view, "adcmd://unknown?url=http%3A%2F%2Fx", NavigationType::LinkClicked, true));
  env.runPending();
  EXPECT_TRUE(webActions.empty());
  EXPECT_TRUE(env.backend().openedURLs.empty());
}

// Over 50 rounds of each message, log lets 20 lines through and vibrate 3, and each message logs a
// single "coming too fast" warning rather than one per dropped message. After 10 s a new window
// lets one of each through again.
TEST_F(AdWebViewDelegateTest, LogAndVibrateAreRateLimited) {
  for (int i = 0; i < 50; ++i) {
    navigate(*view, "admsg://x/log?string=line" + std::to_string(i));
    navigate(*view, "admsg://x/vibrate");
  }
  EXPECT_EQ(logCount("line"), 20u);
  EXPECT_EQ(env.backend().vibrations, 3);
  EXPECT_EQ(logCount("coming too fast"), 2u) << "once for each message";
  // The next window lets a few through again.
  env.advance(10);
  navigate(*view, "admsg://x/log?string=later");
  navigate(*view, "admsg://x/vibrate");
  EXPECT_TRUE(logged("later"));
  EXPECT_EQ(env.backend().vibrations, 4);
}

// Percent escapes are decoded, control characters are written as \xNN (so "%1B%5B31m" logs as
// "\x1B[31m"), a missing string logs "(null)", and a 5000-character string is cut to under 1100
// characters ending in "...".
TEST_F(AdWebViewDelegateTest, LogWritesThePageTextEscapedAndCut) {
  navigate(*view, "admsg://x/log?string=hello%20world");
  navigate(*view, "admsg://x/log?string=line%0Aforged%1B%5B31m");
  navigate(*view, "admsg://x/log");
  navigate(*view, "admsg://x/log?string=" + std::string(5000, 'a'));
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], "hello world");
  EXPECT_EQ(log[1], "line\\x0Aforged\\x1B[31m");
  EXPECT_EQ(log[2], "(null)");
  EXPECT_LT(log[3].size(), 1100u);
  EXPECT_EQ(log[3].substr(log[3].size() - 3), "...");
}

// intForKey returns -1 for a missing key or no dictionary, reads leading digits ("12px" gives 12),
// gives 0 when there are none, and clamps overflow to INT_MAX.
TEST_F(AdWebViewDelegateTest, TouchValuesReadAsIntegers) {
  struct Case {
    std::optional<std::string> value;
    int expected;
  } cases[] = {{std::nullopt, -1},      {"12", 12}, {"-3", -3}, {"12px", 12}, {"x", 0}, {"", 0},
               {"99999999999", INT_MAX}};
  for (const Case& c : cases) {
    Dictionary params;
    if (c.value) params.set("tx", Value(*c.value));
    EXPECT_EQ(AdWebViewDelegate::intForKey("tx", params), c.expected) << c.value.value_or("none");
  }
  EXPECT_EQ(AdWebViewDelegate::intForKey("tx", std::nullopt), -1);

  // Page touches reach the signals module, apart from real presses.
  uint32_t touches = AdSignals::shared().pageTouchCount();
  uint32_t presses = AdSignals::shared().pressCount();
  // A page's touch message raises the page-touch count only, and leaves the press count unchanged.
  navigate(*view, "admsg://x/touch?tx=1&ty=2");
  EXPECT_EQ(AdSignals::shared().pageTouchCount(), touches + 1);
  EXPECT_EQ(AdSignals::shared().pressCount(), presses);
}

// The answer is a script calling ADSDK_ReceiveMessage with a JSON map from each URL to whether it
// may be opened. x-custom maps to false even though the platform can open it, and a missing urls
// parameter gives an empty map.
TEST_F(AdWebViewDelegateTest, CanOpenURLsAnswersThePage) {
  Device::shared().setCanOpenScheme("tel", true);
  Device::shared().setCanOpenScheme("http", false);
  // The platform could open it, but a press on it would be refused here.
  Device::shared().setCanOpenScheme("x-custom", true);
  navigate(*view, "admsg://x/canOpenURLs?urls=tel%3A1%2Chttp%3A%2F%2Fa%2Cx-custom%3Arun");
  navigate(*view, "admsg://x/canOpenURLs");
  std::vector<std::string> evaluated = scripts(*view);
  std::vector<std::string> answers;
  for (const auto& s : evaluated)
    if (s.find("openableURLs") != std::string::npos) answers.push_back(s);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].rfind("ADSDK_ReceiveMessage('openableURLs', {", 0), 0u) << answers[0];
  EXPECT_NE(answers[0].find("\"tel:1\":true"), std::string::npos) << answers[0];
  EXPECT_NE(answers[0].find("\"http://a\":false"), std::string::npos) << answers[0];
  EXPECT_NE(answers[0].find("\"x-custom:run\":false"), std::string::npos) << answers[0];
  EXPECT_EQ(answers[1], "ADSDK_ReceiveMessage('openableURLs', {});");
}

// Both the adcmd closecanvas command and the admsg close message call relinquishScreen. A
// controller that is not an AdRelinquishableScreen gets no call, and the message is still not
// loaded.
TEST_F(AdWebViewDelegateTest, CloseRelinquishesOnlyFullScreenScreens) {
  auto screen = std::make_shared<Relinquishable>();
  delegate->setViewController(screen.get());
  navigate(*view, "adcmd://closecanvas");
  navigate(*view, "admsg://x/close");
  EXPECT_EQ(screen->relinquished, 2);

  auto plain = std::make_shared<ui::ViewController>();
  delegate->setViewController(plain.get());
  EXPECT_FALSE(navigate(*view, "admsg://x/close"));  // nothing to call
}

// The notification is posted on a later pass, not during navigate. The "Type" parameter arrives
// under the key "type", and the sender is the view itself.
TEST_F(AdWebViewDelegateTest, OtherActionsReachTheAdNotificationCenterOnTheNextPass) {
  std::vector<std::pair<std::string, Dictionary>> posted;
  const void* sender = nullptr;
  auto token = AdNotificationCenter::defaultCenter().addObserver(
      this, "loadAdURL", nullptr, [&](const Notification& n) {
        posted.emplace_back(n.name, n.userInfo);
        sender = n.object;
      });
  navigate(*view, "admsg://x/loadAdURL?url=http%3A%2F%2Fad%2F1&Type=banner");
  EXPECT_TRUE(posted.empty());  // not while the engine waits for the answer
  env.runPending();
  AdNotificationCenter::defaultCenter().removeObserver(token);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].second.get("url").str(), "http://ad/1");
  EXPECT_EQ(posted[0].second.get("type").str(), "banner");
  EXPECT_EQ(sender, static_cast<const void*>(view.get()));
}

// evalInOpener runs only when the sending page and the opener's page are both the network's, and
// the opener's page checks its own origin again when the script runs.
TEST_F(AdWebViewDelegateTest, EvalInOpenerRunsBetweenNetworkPagesOnly) {
  // The opening page is a banner showing the network's ad.
  loader.state_ = kAdStateShowingAd;
  auto banner = std::make_shared<AdBannerWebViewDelegate>(loader);
  showPage(*banner, kNetworkPage, loader.view);
  // The page answers the script it is sent as the engine would, given the
  // origin it is at when the script runs.
  std::string origin = "network";
  // Stands in for the engine: only origin-checking scripts get a reply, and when origin is not
  // "network" the reply is an error text instead of a result.
  engine(*loader.view).setScriptHandler([&](const std::string& s) {
    if (s.find("location.origin") == std::string::npos) return std::string();
    if (origin != "network") return std::string("\x01 not the ad network's page");
    return s.find("\"document.title\"") != std::string::npos ? std::string("Ad title")
                                                             : std::string();
  });

  // Without an opening web view nothing happens.
  navigate(*view, "admsg://x/evalInOpener?js=document.title");
  env.runPending();
  // At most the orientation script from showPage may have run on the opener.
  EXPECT_TRUE(engine(*loader.view).evaluatedScripts().size() <= 1);  // the orientation only

  // With an opener set, the script is sent wrapped in the origin check, with the page's JavaScript
  // as a quoted string, and the result returns to the sender as evalJavaScriptInOpenerResult.
  delegate->setOpeningWebView(loader.view);
  navigate(*view, "admsg://x/evalInOpener?js=document.title");
  env.runPending();
  // The script goes with the page's own check of its origin.
  std::string sent = engine(*loader.view).evaluatedScripts().back();
  EXPECT_NE(sent.find("location.origin"), std::string::npos) << sent;
  EXPECT_NE(sent.find("\"document.title\""), std::string::npos) << sent;
  std::vector<std::string> answers = scripts(*view);
  EXPECT_EQ(answers.back(),
            "ADSDK_ReceiveMessage('evalJavaScriptInOpenerResult', {\"result\":\"Ad title\"});");

  // The opener moves on to another site while the script is on its way: its
  // page runs nothing, and nothing goes back.
  origin = "elsewhere";
  // The origin now changes between sending and running, so the opener's check fails, nothing is
  // answered, and the failure is logged.
  size_t answered = scripts(*view).size();
  navigate(*view, "admsg://x/evalInOpener?js=document.title");
  env.runPending();
  EXPECT_EQ(scripts(*view).size(), answered) << scripts(*view).back();
  EXPECT_TRUE(logged("the opener's page is not the ad network's"));
  origin = "network";

  // The banner is made to show another site (where the user may be logged
  // in): whatever its view is for, nothing runs there.
  showPage(*banner, kThirdPartyPage, loader.view);
  // With a third-party page in the opener, the delegate refuses before any script reaches that
  // view.
  size_t before = engine(*loader.view).evaluatedScripts().size();
  navigate(*view, "admsg://x/evalInOpener?js=document.body.textContent");
  env.runPending();
  EXPECT_EQ(engine(*loader.view).evaluatedScripts().size(), before);
  EXPECT_TRUE(logged("a page taking part is not the ad network's"));

  // From a landing page the same message does nothing.
  showPage(*banner, kNetworkPage, loader.view);
  before = engine(*loader.view).evaluatedScripts().size();
  // Now the sender itself is a third-party page, so nothing runs even though the opener is the
  // network's page again.
  showPage(*delegate, kThirdPartyPage, view);
  navigate(*view, "admsg://x/evalInOpener?js=document.cookie");
  env.runPending();
  EXPECT_EQ(engine(*loader.view).evaluatedScripts().size(), before);
}

// A third-party page's vibrate, open, canOpenURLs and click messages are refused and logged, and
// no canOpenURLs answer is sent, but close still relinquishes its screen.
TEST_F(AdWebViewDelegateTest, LandingPagesGetNoPrivilegedMessages) {
  showPage(*delegate, kThirdPartyPage, view);
  auto screen = std::make_shared<Relinquishable>();
  delegate->setViewController(screen.get());
  for (std::string msg : {"admsg://x/vibrate", "admsg://x/open?a=app&u=tel%3A1",
                          "admsg://x/canOpenURLs?urls=tel%3A1", "admsg://x/click?u=http%3A%2F%2Fa"})
    EXPECT_FALSE(navigate(*view, msg, NavigationType::LinkClicked, true)) << msg;
  env.runPending();
  EXPECT_EQ(env.backend().vibrations, 0);
  EXPECT_TRUE(env.backend().openedURLs.empty());
  EXPECT_TRUE(logged("sent by a page that is not the ad network's"));
  for (const auto& s : engine(*view).evaluatedScripts())
    EXPECT_EQ(s.find("openableURLs"), std::string::npos) << s;
  // Closing its own screen is still allowed.
  navigate(*view, "admsg://x/close");
  EXPECT_EQ(screen->relinquished, 1);
}

// The plain delegate passes only loadAdURL, unableToServe and invalidRequest. settings, vibrate
// and log are refused, and "?string=s" would have put "s" in the log if log had run.
TEST_F(AdWebViewDelegateTest, TheBuildPageMaySendOnlyItsThreeAnswers) {
  auto build = std::make_shared<AdWebViewDelegate>();
  auto page = showPage(*build, kNetworkPage);
  std::vector<std::string> heard;
  for (std::string name : {"loadAdURL", "unableToServe", "invalidRequest", "settings"})
    AdNotificationCenter::defaultCenter().addObserver(
        this, name, nullptr, [&](const Notification& n) { heard.push_back(n.name); });
  for (std::string name :
       {"loadAdURL", "unableToServe", "invalidRequest", "settings", "vibrate", "log"})
    EXPECT_FALSE(navigate(*page, "admsg://x/" + name + "?string=s")) << name;
  env.runPending();
  // Removes every observer registered above with this as the observer.
  AdNotificationCenter::defaultCenter().removeObserver(this);
  EXPECT_EQ(heard, (std::vector<std::string>{"loadAdURL", "unableToServe", "invalidRequest"}));
  EXPECT_EQ(env.backend().vibrations, 0);
  EXPECT_TRUE(logged("not an answer of the build page"));
  EXPECT_EQ(std::count(log.begin(), log.end(), "s"), 0);  // its "log" was not written
}

// A mailto URL is never loaded. It presents a composer on root only when a press and a gesture
// come with it, and the subject is taken from its query.
TEST_F(AdWebViewDelegateTest, MailtoGoesToTheComposerOnlyForAPress) {
  delegate->setViewController(root.get());
  EXPECT_FALSE(navigate(*view, "mailto:ads@example.org?subject=Hi", NavigationType::LinkClicked));
  EXPECT_EQ(root->presentedViewController(), nullptr) << "a composer without a press";
  view->notePress();
  EXPECT_FALSE(
      navigate(*view, "mailto:ads@example.org?subject=Hi", NavigationType::LinkClicked, true));
  auto* composer = dynamic_cast<ui::MailComposeViewController*>(root->presentedViewController());
  ASSERT_NE(composer, nullptr);
  EXPECT_EQ(composer->message().subject, "Hi");
}

// Angles sent are 0 for portrait, 180 upside down, 90 for landscape right and -90 for landscape
// left; Unknown evaluates no script at all.
TEST_F(AdWebViewDelegateTest, TellsThePageTheOrientation) {
  struct Case {
    InterfaceOrientation orientation;
    std::string angle;
  } cases[] = {{InterfaceOrientation::Portrait, "0"},
               {InterfaceOrientation::PortraitUpsideDown, "180"},
               {InterfaceOrientation::LandscapeRight, "90"},
               {InterfaceOrientation::LandscapeLeft, "-90"},
               {InterfaceOrientation::Unknown, ""}};
  for (const Case& c : cases) {
    size_t before = scripts(*view).size();
    AdWebViewDelegate::notifyWebViewOfOrientationChange(*view, c.orientation);
    std::vector<std::string> after = scripts(*view);
    if (c.angle.empty()) {
      EXPECT_EQ(after.size(), before);
    } else {
      ASSERT_EQ(after.size(), before + 1);
      EXPECT_EQ(after.back(), "window.__defineGetter__('orientation',function(){return " + c.angle +
                                  ";});window.onorientationchange();");
    }
  }
}

// hasLoadedAtLeastOnce turns true at the first finished load, and each finished load evaluates one
// orientation script, so two loads leave exactly two scripts.
TEST_F(AdWebViewDelegateTest, EveryFinishedLoadTellsTheOrientationAndTheFirstIsRemembered) {
  auto fresh = std::make_shared<AdWebViewDelegate>();
  EXPECT_FALSE(fresh->hasLoadedAtLeastOnce());
  auto page = showPage(*fresh, kNetworkPage);
  EXPECT_TRUE(fresh->hasLoadedAtLeastOnce());
  // The second load needs runPending to start, then finishLoad to complete.
  page->loadRequest(net::UrlRequest(Url::fromString(kNetworkPage + "?2")));
  env.runPending();
  engine(*page).finishLoad();
  std::vector<std::string> evaluated = scripts(*page);
  ASSERT_EQ(evaluated.size(), 2u);
  for (const auto& s : evaluated)
    EXPECT_NE(s.find("window.onorientationchange()"), std::string::npos);
}

}  // namespace
