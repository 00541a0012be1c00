/*
 * Tests how ad messages written as URLs become notifications and reach observers, on a simulated
 * environment whose pending queue and clock the tests drive by hand. AdNotification parses a URL
 * into a name and parameters; the default center posts it at once, on the next pass or after a
 * delay, and sends page-bound messages to a web view as script calls. The fixture's catch-all
 * observer records every delivery into heard and is removed on teardown, since the default center
 * outlives each test.
 */
#include "ads/foundation/ad_notification_center.h"

#include <gtest/gtest.h>

#include <regex>

#include "ads/foundation/ad_notification.h"
#include "platform/sim/sim_backend.h"
#include "platform/ui/web_view.h"

using namespace flumora;

namespace {

struct Heard {
  std::string name;
  const void* object;
  Dictionary userInfo;
};

// Members are built in declaration order, so heard exists before token registers the observer that
// appends to it.
struct AdNotificationCenterTest : ::testing::Test {
  sim::Environment env;
  AdNotificationCenter& center = AdNotificationCenter::defaultCenter();
  std::vector<Heard> heard;
  // An empty name with no object matches every notification, which is why this observer hears each
  // message the tests post.
  NotificationCenter::Token token =
      center.addObserver(this, "", nullptr, [this](const Notification& n) {
        heard.push_back({n.name, n.object, n.userInfo});
      });
  ~AdNotificationCenterTest() override { center.removeObserver(token); }
  Url url(std::string_view text) { return *Url::fromString(text); }
};

TEST_F(AdNotificationCenterTest, MessagesFromUrls) {
  struct Case {
    const char* url;
    const char* name;  // nullptr: no message
    std::optional<Dictionary> parameters;
  } cases[] = {
      {"admsg://any.host/loadAdURL?url=http%3A%2F%2Fads%2Fa&Type=mobile", "loadAdURL",
       Dictionary{{"url", "http://ads/a"}, {"type", "mobile"}}},
      {"admsg:///click", "click", Dictionary{}},
      {"admsg://x/", nullptr, std::nullopt},  // no action after the slash
      {"ADMSG://x/click", nullptr, std::nullopt},
      {"adcmd://launch?url=http%3A%2F%2Fx", "open",
       Dictionary{{"a", "browser"}, {"u", "http://x"}}},
      {"adcmd://launch", "open", Dictionary{{"a", "browser"}}},
      {"adcmd://closecanvas?x=1", "close", std::nullopt},
      {"adcmd://log?string=hi", "log", Dictionary{{"string", "hi"}}},
      {"adcmd://other?x=1", nullptr, std::nullopt},
      {"http://x/click", nullptr, std::nullopt},
  };
  // Under admsg the host is ignored, the path after the slash is the name, query keys are
  // lower-cased and values unescaped, and an upper-case scheme is refused; under adcmd the host
  // picks the message, launch becoming open with a fixed a and an optional u, closecanvas becoming
  // close with no parameters.
  for (const Case& c : cases) {
    auto message = AdNotification::notificationFromURL(url(c.url));
    if (!c.name) {
      EXPECT_FALSE(message) << c.url;
      continue;
    }
    ASSERT_TRUE(message) << c.url;
    EXPECT_EQ(message->name(), c.name) << c.url;
    EXPECT_EQ(message->parameters(), c.parameters) << c.url;
  }
  auto message = AdNotification::notificationFromURL(url("admsg://x/log?string=a"));
  EXPECT_TRUE(std::regex_match(
      message->description(),
      std::regex(R"(AdNotification<0x[0-9a-f]+>: name:log parameters:\{[^]*string = a;[^]*\})")))
      << message->description();
}

TEST_F(AdNotificationCenterTest, PostsAtOnceWithSenderAndParameters) {
  int sender = 0;
  auto object = std::shared_ptr<const void>(&sender, [](const void*) {});
  center.postNotificationFromURL(url("admsg://x/settings?supportedOrientations=landscape"), object);
  // An unknown adcmd host posts nothing, so only one delivery is heard.
  center.postNotificationFromURL(url("adcmd://unknown"), object);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].name, "settings");
  EXPECT_EQ(heard[0].object, &sender);
  EXPECT_EQ(heard[0].userInfo, (Dictionary{{"supportedorientations", "landscape"}}));
}

TEST_F(AdNotificationCenterTest, DeferredPostingRunsOnTheNextPassAndKeepsItsSender) {
  auto view = std::make_shared<int>(7);
  const void* address = view.get();
  std::weak_ptr<int> watch = view;
  // A delay of zero still defers to the next pass, and the pending record holds a strong reference
  // to its sender until delivery.
  center.postNotificationFromURL(url("admsg://x/loadAdURL?url=u"), view, 0);
  center.postNotificationFromURL(url("adcmd://bogus"), view, 0);  // posts nothing
  center.postNotificationFromURL(url("admsg://x/unableToServe"), nullptr, 0);
  view.reset();
  EXPECT_TRUE(heard.empty());     // not before the delegate has returned
  EXPECT_FALSE(watch.expired());  // the record holds its sender
  env.runPending();
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].name, "loadAdURL");
  EXPECT_EQ(heard[0].object, address);
  EXPECT_EQ(heard[1].name, "unableToServe");
  EXPECT_EQ(heard[1].object, nullptr);  // absent object: posted with none
  // Once delivered, the record lets go of its sender, and with the local pointer already reset
  // nothing else owns it.
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(center.pendingPostings(), 0u);
}

TEST_F(AdNotificationCenterTest, ObserverOfOneSenderHearsOnlyThatObject) {
  auto mine = std::make_shared<int>(1);
  auto other = std::make_shared<int>(2);
  int heardMine = 0;
  auto t = center.addObserver(this, "loadAdURL", mine, [&](const Notification&) { ++heardMine; });
  center.postNotificationFromURL(url("admsg://x/loadAdURL"), other, 0);
  center.postNotificationFromURL(url("admsg://x/loadAdURL"), mine, 0);
  center.postNotificationFromURL(url("admsg://x/loadAdURL"), nullptr, 0);
  env.runPending();
  // Of the three posts, only the one sent by mine reaches this observer; neither another object
  // nor no object matches.
  EXPECT_EQ(heardMine, 1);
  center.removeObserver(t);
}

TEST_F(AdNotificationCenterTest, DelayedPostingWaitsForItsDelay) {
  center.postNotificationFromURL(url("admsg://x/later"), nullptr, 2.0);
  env.advance(1.9);
  EXPECT_TRUE(heard.empty());
  // Delivery comes when the simulated clock reaches exactly the 2.0 seconds asked for, not
  // earlier.
  env.advance(0.1);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].name, "later");
}

TEST_F(AdNotificationCenterTest, MessagesToThePageAreScriptCalls) {
  auto web = std::make_shared<ui::WebView>(ui::Rect(0, 0, 320, 50));
  auto* engine = sim::SimWebEngine::of(*web);
  AdNotificationCenter::postJSNotification("onhide", std::nullopt, *web);
  AdNotificationCenter::postJSNotification("openableURLs",
                                           Dictionary{{"tel:1", true}, {"x-y:", false}}, *web);
  AdNotificationCenter::postJSNotification("openableURLs", Dictionary{}, *web);
  env.runPending();
  // Scripts run in posting order on the next pass; no parameters give a call with the name alone,
  // and a dictionary, even an empty one, is passed as JSON.
  EXPECT_EQ(engine->evaluatedScripts(),
            (std::vector<std::string>{
                "ADSDK_ReceiveMessage('onhide');",
                "ADSDK_ReceiveMessage('openableURLs', {\"tel:1\":true,\"x-y:\":false});",
                "ADSDK_ReceiveMessage('openableURLs', {});"}));
}

}  // namespace
