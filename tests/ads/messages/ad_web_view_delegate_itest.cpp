// Pings of "click" and "httpTrack" messages over loopback.

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <map>

#include "../ad_web_view_delegate_fixture.h"
#include "ads/foundation/ad_network_utilities.h"
#include "ads/messages/ad_web_view_delegate_browser.h"
#include "ads/signals/ad_signals.h"
#include "platform/net/testing/test_server.h"

using namespace flumora;
using namespace flumora::adtest;
using net::testing::runLoopUntil;
using net::testing::TestServer;

namespace {

class AdWebViewDelegatePingTest : public AdDelegateTest {
 protected:
  AdWebViewDelegatePingTest() {
    server.respond("/c", 200);
    server.respond("/t", 200);
  }
  std::string escaped(std::string_view pathAndQuery) {
    return AdNetworkUtilities::encodeURL(server.url(pathAndQuery).absoluteString());
  }
  bool waitForRequests(size_t n) {
    return runLoopUntil([&] { return server.requests().size() >= n; });
  }

  TestServer server;
  std::shared_ptr<AdBrowserWebViewDelegate> delegate = std::make_shared<AdBrowserWebViewDelegate>();
  std::shared_ptr<AdWebView> view = showPage(*delegate, kNetworkPage);
};

TEST_F(AdWebViewDelegatePingTest, ClickPingsCarrySignalsAndTrackingPingsDoNot) {
  std::string signals;
  ASSERT_TRUE(ad_gmcs("T1", std::nullopt, signals));  // the view was not pressed
  // A click followed at once by a tracking message: both pings arrive.
  navigate(*view, "admsg://any/click?u=" + escaped("/c?ai=T1&x=1"));
  navigate(*view, "admsg://other/httpTrack?u=" + escaped("/t?ai=T1"));
  ASSERT_TRUE(waitForRequests(2));
  std::map<std::string, std::string> byPath;
  for (const auto& r : server.requests()) byPath[r.path] = r.query.value_or("");
  ASSERT_EQ(byPath.count("/c"), 1u);
  ASSERT_EQ(byPath.count("/t"), 1u);
  EXPECT_EQ(byPath["/t"], "ai=T1");
  const std::string& click = byPath["/c"];
  EXPECT_EQ(click.rfind("ai=T1&x=1&sg1p", 0), 0u) << click;
  EXPECT_EQ(click.find('=', std::string("ai=T1&x=1&").size()), std::string::npos)
      << "signals are a bare item: " << click;
}

// A click a page sends carries a press only when its own view was pressed:
// a press on another ad moments before says nothing of it.
TEST_F(AdWebViewDelegatePingTest, AClickCarriesOnlyItsOwnViewsPress) {
  auto other = std::make_shared<AdWebView>();
  other->notePress();
  navigate(*view, "admsg://any/click?u=" + escaped("/c1?ai=T1"));
  ASSERT_TRUE(waitForRequests(1));
  view->notePress();
  navigate(*view, "admsg://any/click?u=" + escaped("/c2?ai=T1"));
  ASSERT_TRUE(waitForRequests(2));
  std::map<std::string, std::string> byPath;
  for (const auto& r : server.requests()) byPath[r.path] = r.query.value_or("");
  EXPECT_EQ(byPath["/c1"].rfind("ai=T1&sg1p0t", 0), 0u) << byPath["/c1"];
  EXPECT_EQ(byPath["/c2"].rfind("ai=T1&sg1p1d", 0), 0u) << byPath["/c2"];
}

TEST_F(AdWebViewDelegatePingTest, NoClickStringNoSignalsAndNoURLNoPing) {
  navigate(*view, "admsg://any/click?u=" + escaped("/c?x=1"));
  navigate(*view, "admsg://any/click?u=" + escaped("/c?ai="));
  navigate(*view, "admsg://any/click");
  navigate(*view, "admsg://any/httpTrack?u=not%20a%20url");
  ASSERT_TRUE(waitForRequests(2));
  net::testing::runLoopFor(0.2);
  ASSERT_EQ(server.requests().size(), 2u);
  std::vector<std::string> queries;
  for (const auto& r : server.requests()) queries.push_back(r.query.value_or(""));
  std::sort(queries.begin(), queries.end());
  EXPECT_EQ(queries, (std::vector<std::string>{"ai=", "x=1"}));
}

// What a page opens pings the ad's click URLs as the page's own pings: once
// an opening, and within the page's allowance however often it opens.
TEST_F(AdWebViewDelegatePingTest, ClickURLsOfOpeningsStayInThePagesBounds) {
  loader.clicks = {server.url("/k?n=1"), server.url("/k?n=2")};
  AdOpener& opener = delegate->opener();
  opener.setViewController(root.get());
  opener.setAdController(&loader);
  opener.openBrowserToURL(Url::fromString("http://landing.example/"), 1, true);
  ASSERT_TRUE(waitForRequests(2));
  for (int i = 1; i < AdWebViewDelegate::kMaxPings; ++i) {
    opener.openBrowserToURL(Url::fromString("http://landing.example/"), 1, true);
    net::testing::runLoopFor(0.01);
  }
  net::testing::runLoopFor(0.5);
  EXPECT_EQ(factory->screens.size(), size_t(AdWebViewDelegate::kMaxPings));
  EXPECT_TRUE(loader.tracked.empty()) << "pinged past the page's bounds";
  EXPECT_LE(server.requests().size(), size_t(AdWebViewDelegate::kMaxPings));
  EXPECT_GT(server.requests().size(), size_t(AdWebViewDelegate::kMaxPings) / 2);
  EXPECT_TRUE(logged("Ignored further pings of an ad page"));
}

// A page pinging an endpoint that never answers, over and over: a few
// connections at once (a new ping abandons the oldest), and no more pings
// than the page's allowance in all.
TEST_F(AdWebViewDelegatePingTest, PingsAreFewAtOnceAndBoundedInAll) {
  // The server reads nothing while a request waits unanswered: it looks at
  // each connection now and then to see whether the client has closed it.
  struct Open {
    int now = 0;
    int most = 0;
  } open;
  server.on("/hang", [&](SoupServerMessage* msg, const net::testing::ReceivedRequest&) {
    open.most = std::max(open.most, ++open.now);
    soup_server_message_pause(msg);
    struct Watch {
      Open* open;
      SoupServerMessage* msg;
    };
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 5,
        [](gpointer data) -> gboolean {
          auto* w = static_cast<Watch*>(data);
          GSocket* socket = soup_server_message_get_socket(w->msg);
          char byte;
          bool gone =
              !socket || recv(g_socket_get_fd(socket), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
          if (!gone) return G_SOURCE_CONTINUE;
          --w->open->now;
          return G_SOURCE_REMOVE;
        },
        new Watch{&open, SOUP_SERVER_MESSAGE(g_object_ref(msg))},
        [](gpointer data) {
          auto* w = static_cast<Watch*>(data);
          g_object_unref(w->msg);
          delete w;
        });
  });
  for (int i = 0; i < 100; ++i) {
    navigate(*view, "admsg://any/httpTrack?u=" + escaped("/hang?n=" + std::to_string(i)));
    net::testing::runLoopFor(0.01);
  }
  net::testing::runLoopFor(0.5);
  // (a ping abandoned at once may never have reached the server)
  EXPECT_LE(server.requests().size(), size_t(AdWebViewDelegate::kMaxPings));
  EXPECT_GT(server.requests().size(), size_t(AdWebViewDelegate::kMaxPings) / 2);
  EXPECT_LE(open.most, int(AdWebViewDelegate::kMaxRunningPings));
  EXPECT_TRUE(logged("Ignored further pings of an ad page"));
  delegate.reset();  // abandons the rest before the server goes
  EXPECT_TRUE(net::testing::runLoopUntil([&] { return open.now == 0; }));
}

}  // namespace
