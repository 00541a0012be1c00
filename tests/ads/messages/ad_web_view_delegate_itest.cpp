// Pings of "click" and "httpTrack" messages over loopback.

#include <gtest/gtest.h>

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
  ASSERT_TRUE(ad_gmcs("T1", signals));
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

}  // namespace
