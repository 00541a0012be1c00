// The ad network's stand-in as the ad system sees it over HTTP: the script and
// its conditional fetch, the ad server's answers and headers, every failure
// switch, the click-through and tracking endpoints, and the request log.

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "support/service_client.h"
#include "support/service_process.h"

using namespace flumora;
using namespace flumora::testing;
using Json = nlohmann::json;

namespace {

// Headers are set value first and name second, the order setValueForHttpHeaderField takes.
Exchange get(const std::string& url, const std::vector<net::HttpHeaders::Field>& headers = {}) {
  net::UrlRequest request(Url::fromString(url));
  for (const auto& [name, value] : headers) request.setValueForHttpHeaderField(value, name);
  return exchange(request);
}

std::string headerOf(const Exchange& e, const char* name) {
  // An absent header reads as the empty string, so this cannot tell absent from empty.
  return e.headers.value(name).value_or("");
}

// A header's URLs, split at single blanks as the ad system reads them.
std::vector<std::string> urlsIn(const std::string& field) {
  std::vector<std::string> out;
  std::stringstream s(field);
  // Every single blank ends a piece, so two blanks in a row give an empty URL, and an empty field
  // gives no pieces.
  for (std::string piece; std::getline(s, piece, ' ');) out.push_back(piece);
  return out;
}

bool contains(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

class AdStandIn : public ::testing::Test {
 protected:
  // One service runs for the whole suite; the owning pointer is released into a static so it lives
  // between tests, and TearDownTestSuite deletes it.
  static void SetUpTestSuite() {
    service_ = ServiceProcess::start("flumora-ad-service").release();
    ASSERT_TRUE(service_);
  }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  // Each test starts from a reset service, since the default answer, queued failures and logs
  // would otherwise carry over.
  void SetUp() override { ASSERT_EQ(get(url("/control/reset")).status, 200); }

  static std::string url(const std::string& pathAndQuery) {
    return service_->origin() + pathAndQuery;
  }
  static std::string adUrl(const std::string& extra = "") {
    // Every ad URL names the same slot, format and preqs; extra adds further query parameters
    // after them.
    return url("/ads/ad?slotname=a14e0f0d0c0b0a9&format=320x50_mb&preqs=3" + extra);
  }
  static Json control(const std::string& what) {
    Exchange e = get(url("/control/" + what));
    EXPECT_EQ(e.status, 200) << what;
    // The false argument makes a body that is not JSON parse into a discarded value instead of
    // throwing.
    return Json::parse(e.body, nullptr, false);
  }
  static ServiceProcess* service_;
};
ServiceProcess* AdStandIn::service_ = nullptr;

TEST_F(AdStandIn, ScriptIsServedWithItsDateAndRevalidated) {
  Exchange first = get(url("/ads/sdk-core-v40.js"));
  ASSERT_EQ(first.status, 200);
  EXPECT_TRUE(contains(headerOf(first, "Content-Type"), "javascript"));
  EXPECT_TRUE(contains(first.body, "window.ADSDK_buildAdURL = function"));
  // The script embeds the service's own origin in quotes, so the ads it builds point back to this
  // service.
  EXPECT_TRUE(contains(first.body, "\"" + service_->origin() + "\"")) << "ads point back here";
  const std::string date = headerOf(first, "Last-Modified");
  ASSERT_FALSE(date.empty());

  // Sending back the received date gives 304 with no body, while an older date gives the full
  // script.
  Exchange same = get(url("/ads/sdk-core-v40.js"), {{"If-Modified-Since", date}});
  EXPECT_EQ(same.status, 304);
  EXPECT_TRUE(same.body.empty());
  Exchange older =
      get(url("/ads/sdk-core-v40.js"), {{"If-Modified-Since", "Mon, 01 Jan 2001 00:00:00 GMT"}});
  EXPECT_EQ(older.status, 200);
  EXPECT_FALSE(older.body.empty());

  // A new default answer is a new text with a newer date: a copy dated earlier is stale.
  Json changed = control("script?answer=unableToServe");
  EXPECT_NE(changed["lastModified"], date);
  Exchange after = get(url("/ads/sdk-core-v40.js"), {{"If-Modified-Since", date}});
  EXPECT_EQ(after.status, 200);
  EXPECT_TRUE(contains(after.body, "DEFAULT_ANSWER = \"unableToServe\""));
  // An answer name the service does not know is refused with 400.
  EXPECT_EQ(get(url("/control/script?answer=explode")).status, 400);
}

TEST_F(AdStandIn, AdCarriesHeadersAndAClickLinkWithATicket) {
  Exchange ad = get(adUrl());
  ASSERT_EQ(ad.status, 200);
  EXPECT_EQ(headerOf(ad, "X-Ads-Refresh-Rate"), "30");
  EXPECT_EQ(headerOf(ad, "X-Ads-Orientation"), "any");
  EXPECT_EQ(headerOf(ad, "X-Ads-Interstitial-Timeout"), "") << "banners name no time-out";
  // Each tracking header lists two URLs separated by one blank; each is a /track/ URL with a
  // ticket and answers 200 when fetched.
  for (const char* name : {"X-Ads-Tracking-Urls", "X-Ads-Click-Tracking-Urls"}) {
    std::vector<std::string> urls = urlsIn(headerOf(ad, name));
    ASSERT_EQ(urls.size(), 2u) << name;
    for (const std::string& u : urls) {
      EXPECT_EQ(u.rfind(service_->origin() + "/track/", 0), 0u) << u;
      EXPECT_TRUE(contains(u, "ai=")) << u;
      EXPECT_EQ(get(u).status, 200) << "a ping counts as tracked: " << u;
    }
  }
  EXPECT_TRUE(
      contains(ad.body, "id=\"ad-link\" class=\"ad\" href=\"" + service_->origin() + "/click?ai="));
  EXPECT_TRUE(contains(ad.body, "window.ADSDK_ReceiveMessage = function"));
  EXPECT_TRUE(contains(ad.body, "width:320px;height:50px"));

  // The interstitial format adds a time-out of 5 and a close link.
  Exchange full = get(adUrl("&format=interstitial_mb"));
  EXPECT_EQ(headerOf(full, "X-Ads-Interstitial-Timeout"), "5");
  EXPECT_TRUE(contains(full.body, "href=\"adcmd://closecanvas\""));

  // Query parameters steer the headers; refresh=none removes the header, which value() checks
  // directly because headerOf would give the empty string either way.
  Exchange steered = get(adUrl("&refresh=none&orientation=landscape&timeout=7"));
  EXPECT_FALSE(steered.headers.value("X-Ads-Refresh-Rate").has_value());
  EXPECT_EQ(headerOf(steered, "X-Ads-Orientation"), "landscape");
  EXPECT_EQ(headerOf(steered, "X-Ads-Interstitial-Timeout"), "7");
}

TEST_F(AdStandIn, AdsRotateAndAConditionalRequestIsNotModified) {
  std::vector<std::string> titles;
  // Four ads in a row; each title runs from the <title> tag, which is included, to just before
  // </title>, and no two neighbours may match.
  for (int i = 0; i < 4; ++i) {
    Exchange ad = get(adUrl());
    size_t at = ad.body.find("<title>");
    titles.push_back(ad.body.substr(at, ad.body.find("</title>") - at));
  }
  for (int i = 1; i < 4; ++i) EXPECT_NE(titles[i], titles[i - 1]);

  // The ad's Last-Modified sent back as If-Modified-Since gives 304 with no body.
  const std::string date = headerOf(get(adUrl()), "Last-Modified");
  Exchange cached = get(adUrl(), {{"If-Modified-Since", date}});
  EXPECT_EQ(cached.status, 304);
  EXPECT_TRUE(cached.body.empty());
}

TEST_F(AdStandIn, ActionPanelOffersEveryMessage) {
  Exchange panel = get(adUrl("&creative=actions"));
  ASSERT_EQ(panel.status, 200);
  const char* hrefs[] = {
      "id=\"act-click\" href=\"admsg://ad/click?u=http%3A%2F%2F127.0.0.1",
      "id=\"act-browser\" href=\"admsg://ad/open?a=browser&o=p&u=http",
      "id=\"act-webapp\" href=\"admsg://ad/open?a=webapp&o=l&u=http",
      "id=\"act-webapp-html\" href=\"admsg://ad/open?a=webapp&html=",
      "id=\"act-app\" href=\"admsg://ad/open?a=app&u=appstream",
      "id=\"act-track\" href=\"admsg://ad/httpTrack?u=http",
      "id=\"act-log\" href=\"admsg://ad/log?string=ad%20says%20hello\"",
      "id=\"act-touch\" href=\"admsg://ad/touch?tx=12&ty=34&td=150\"",
      "id=\"act-vibrate\" href=\"admsg://ad/vibrate\"",
      "id=\"act-canopen\" href=\"admsg://ad/canOpenURLs?urls=http",
      "id=\"act-launch\" href=\"adcmd://launch?url=http",
      "id=\"act-close\" href=\"adcmd://closecanvas\"",
      "id=\"act-mailto\" href=\"mailto:hello@example.com?subject=",
      "id=\"act-custom\" href=\"admsg://ad/adPing?from=panel\"",
  };
  for (const char* href : hrefs) EXPECT_TRUE(contains(panel.body, href)) << href;

  // The web app page offers its three app messages.
  Exchange app = get(url("/webapp"));
  for (const char* href : {"href=\"admsg://app/close\"", "href=\"admsg://app/settings?",
                           "href=\"admsg://app/evalInOpener?js=document.title\""})
    EXPECT_TRUE(contains(app.body, href)) << href;
}

TEST_F(AdStandIn, AdFailureSwitches) {
  struct Case {
    const char* query;
    int status;
    bool body;
  };
  // Only the empty and redirect cases answer with no body; the last case appends an empty slotname
  // after the one adUrl already sets.
  const Case cases[] = {{"&fail=400", 400, true},
                        {"&fail=500", 500, true},
                        {"&fail=empty", 200, false},
                        {"&fail=redirect", 302, false},
                        {"&slotname=", 400, true}};
  for (const Case& c : cases) {
    Exchange e = get(adUrl(c.query));
    EXPECT_EQ(e.status, c.status) << c.query;
    EXPECT_EQ(!e.body.empty(), c.body) << c.query;
  }

  // The redirect carries its own tracking URLs and leads to an ordinary ad.
  Exchange hop = get(adUrl("&fail=redirect"));
  EXPECT_TRUE(contains(headerOf(hop, "X-Ads-Tracking-Urls"), "via=redirect"));
  EXPECT_TRUE(contains(headerOf(hop, "X-Ads-Click-Tracking-Urls"), "via=redirect"));
  EXPECT_EQ(headerOf(hop, "X-Ads-Refresh-Rate"), "45");
  Exchange landed = get(headerOf(hop, "Location"));
  EXPECT_EQ(landed.status, 200);
  EXPECT_FALSE(contains(headerOf(landed, "X-Ads-Tracking-Urls"), "via=redirect"));

  // Queued failures hit the next requests whatever their query, then ads come back.
  EXPECT_EQ(control("ad?fail=500&count=2")["queuedAdFailures"], 2);
  EXPECT_EQ(get(adUrl()).status, 500);
  EXPECT_EQ(get(adUrl()).status, 500);
  EXPECT_EQ(get(adUrl()).status, 200);
  // An unknown failure name is refused with 400.
  EXPECT_EQ(get(url("/control/ad?fail=teapot")).status, 400);

  // Times one request in wall-clock seconds and checks that it still got a full answer.
  auto timed = [&](const std::string& u) {
    auto start = std::chrono::steady_clock::now();
    Exchange e = get(u);
    EXPECT_EQ(e.status, 200);
    EXPECT_FALSE(e.body.empty());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  // A delay of 1 is given 0.1 of slack on the measured time.
  EXPECT_GE(timed(adUrl("&fail=slow&delay=1")), 0.9) << "a slow answer is held back";
  // Set through control, slow becomes the default for the plain ad URL that follows, until the
  // next reset.
  control("ad?fail=slow&delay=1");
  EXPECT_GE(timed(adUrl()), 0.9);
}

TEST_F(AdStandIn, BrokenAnswersBreakAsNamed) {
  // 9 shifted left by 20 is 9 times 1048576, or 9437184 bytes; both huge cases must deliver
  // exactly that many.
  const size_t huge = size_t(9) << 20;
  struct Case {
    const char* fail;
    bool error;      // the client sees the transfer fail
    size_t minBody;  // bytes that arrive at least
    size_t maxBody;  // and at most
  };
  // reset and truncated break the transfer after at least 1 byte, while garbage and stalled-page
  // arrive whole with 100 to 4000 bytes.
  const Case cases[] = {
      {"reset", true, 1, 4000},      {"truncated", true, 1, 4000},
      {"huge", false, huge, huge},   {"huge-chunked", false, huge, huge},
      {"garbage", false, 100, 4000}, {"stalled-page", false, 100, 4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fail);
    Exchange e = get(adUrl(std::string("&fail=") + c.fail));
    EXPECT_EQ(e.status, 200);
    EXPECT_EQ(bool(e.error), c.error);
    EXPECT_GE(e.body.size(), c.minBody);
    EXPECT_LE(e.body.size(), c.maxBody);
  }
  Exchange garbage = get(adUrl("&fail=garbage"));
  // The garbage answer's headers carry a control character and a javascript: tracking URL.
  EXPECT_EQ(headerOf(garbage, "X-Ads-Refresh-Rate"), "soon\x01");
  EXPECT_TRUE(contains(headerOf(garbage, "X-Ads-Tracking-Urls"), "javascript:"));
  EXPECT_TRUE(contains(get(adUrl("&fail=stalled-page")).body, "/stall"));
  // The loop sends the client back where it came from.
  Exchange loop = get(adUrl("&fail=loop"));
  EXPECT_EQ(loop.status, 302);
  // Location names the same URL, so following it never ends.
  EXPECT_EQ(headerOf(loop, "Location"), adUrl("&fail=loop"));
}

TEST_F(AdStandIn, ClickThroughLeadsToLandingPagesAndTheStore) {
  Exchange click = get(url("/click?ai=T1&to=links"));
  EXPECT_EQ(click.status, 302);
  // The ticket in ai is carried over to the landing page's URL.
  EXPECT_EQ(headerOf(click, "Location"), service_->origin() + "/landing/links?ai=T1");
  Exchange links = get(headerOf(click, "Location"));
  for (const char* href : {"href=\"http://127.0.0.1", "href=\"https://",
                           "href=\"mailto:", "href=\"tel:", "href=\"appstream://"})
    EXPECT_TRUE(contains(links.body, href)) << href;

  // With to=store, the click's target is itself a 302 to an appstream URL.
  Exchange store = get(headerOf(get(url("/click?ai=T2&to=store")), "Location"));
  EXPECT_EQ(store.status, 302);
  EXPECT_EQ(headerOf(store, "Location"), "appstream://org.flumora.NimbusWeather");
}

TEST_F(AdStandIn, RequestLogShowsWhatReachedTheNetwork) {
  get(adUrl("&kw=a%20b"), {{"User-Agent", "Probe/1.0"},
                           {"Referer", "http://127.0.0.1/page"},
                           {"If-Modified-Since", "Mon, 01 Jan 2001 00:00:00 GMT"}});
  get(url("/report/received?ai=T&name=openableURLs&params=%7B%7D"));
  // Two requests were made, the ad and the report; control requests stay out of the log.
  Json log = control("log");
  ASSERT_EQ(log.size(), 2u) << log.dump() << " (control requests are not logged)";
  EXPECT_EQ(log[0]["method"], "GET");
  EXPECT_EQ(log[0]["path"], "/ads/ad");
  // The query is logged as sent, with its escape and parameter order kept.
  EXPECT_EQ(log[0]["query"], "slotname=a14e0f0d0c0b0a9&format=320x50_mb&preqs=3&kw=a%20b");
  EXPECT_EQ(log[0]["userAgent"], "Probe/1.0");
  EXPECT_EQ(log[0]["referer"], "http://127.0.0.1/page");
  EXPECT_EQ(log[0]["ifModifiedSince"], "Mon, 01 Jan 2001 00:00:00 GMT");
  EXPECT_EQ(log[0]["status"], 200);
  EXPECT_EQ(log[1]["path"], "/report/received");

  // The report's params are recorded decoded: %7B%7D arrives as {}.
  Json received = control("received");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]["name"], "openableURLs");
  EXPECT_EQ(received[0]["params"], "{}");

  // reset clears both the request log and the received messages.
  control("reset");
  EXPECT_TRUE(control("log").empty());
  EXPECT_TRUE(control("received").empty());
}

TEST(AdStandInPorts, AdServerOnItsOwnPortIsWhereTheScriptPoints) {
  // This test starts its own service with the ad-port argument and reads both origins from
  // control/info rather than assuming them.
  auto service = ServiceProcess::start("flumora-ad-service", {"--ad-port", "0"});
  ASSERT_TRUE(service);
  Exchange info = get(service->origin() + "/control/info");
  Json origins = Json::parse(info.body);
  const std::string adOrigin = origins["adServerOrigin"];
  EXPECT_EQ(origins["scriptOrigin"], service->origin());
  // With that argument the ad server gets an origin of its own, and the script names it as
  // AD_SERVER.
  EXPECT_NE(adOrigin, service->origin());
  EXPECT_TRUE(contains(get(service->origin() + "/ads/sdk-core-v40.js").body,
                       "var AD_SERVER = \"" + adOrigin + "\""));
  // Ads fetched from the ad server's origin link to clicks on that same origin.
  Exchange ad = get(adOrigin + "/ads/ad?slotname=s");
  EXPECT_EQ(ad.status, 200);
  EXPECT_TRUE(contains(ad.body, adOrigin + "/click?ai=")) << "links name the ad server";
}

}  // namespace
