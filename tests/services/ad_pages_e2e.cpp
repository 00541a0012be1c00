// The ad network stand-in's script and pages in the real web engine: the
// script builds the ad URL from the parameters it is given and answers with
// message URLs; the ad pages send every message and report what they hear.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <nlohmann/json.hpp>

#include "../platform/core/temp_dir.h"
#include "platform/core/run_loop.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/x11_pointer.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/web_view.h"
#include "platform/ui/window.h"
#include "support/real_time.h"
#include "support/service_client.h"
#include "support/service_process.h"

using namespace flumora;
using namespace flumora::ui;
using namespace flumora::testing;
using Json = nlohmann::json;

namespace {
// The decoded value of `key` in a URL's query ("" when absent).
std::string queryValue(const std::string& url, const std::string& key) {
  // Only the text after the first question mark is parsed, and a URL without one has no query;
  // GLib decodes percent escapes, and with no flags keys match by case and a plus sign stays a
  // plus sign.
  size_t q = url.find('?');
  if (q == std::string::npos) return "";
  // A length of -1 means the query runs to the end of the string; a null table means it could not
  // be parsed, which gives the empty string.
  GHashTable* params = g_uri_parse_params(url.c_str() + q + 1, -1, "&", G_URI_PARAMS_NONE, nullptr);
  if (!params) return "";
  const char* v = static_cast<const char*>(g_hash_table_lookup(params, key.c_str()));
  // The value is copied before the table is released, because the table owns its strings.
  std::string out = v ? v : "";
  g_hash_table_unref(params);
  return out;
}

bool contains(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

// Lets web pages load; keeps every message and other target to itself.
struct Recorder : WebViewDelegate {
  Recorder()
      : WebViewDelegate({WebViewCallback::ShouldStartLoad, WebViewCallback::DidFinishLoad}) {}
  // A request with no parsed URL has an empty scheme and is refused. Only http, https and about
  // pages load, and only while allowWeb is set; message, command, mail and store URLs are noted
  // and refused, so the page that sent them stays loaded for the next press.
  bool shouldStartLoad(WebView&, const net::UrlRequest& r, const NavigationAction& a) override {
    asked.emplace_back(r.urlString(), a);
    std::string scheme = r.url() ? r.url()->scheme() : "";
    return allowWeb && (scheme == "http" || scheme == "https" || scheme == "about");
  }
  void didFinishLoad(WebView&) override { ++finishes; }
  // The first URL asked for that starts with `prefix` ("" when none).
  std::string firstWith(const std::string& prefix) const {
    // rfind at position 0 matches only at the start, making this a prefix test over the asks in
    // the order they came.
    for (auto& [url, action] : asked)
      if (url.rfind(prefix, 0) == 0) return url;
    return "";
  }
  std::vector<std::pair<std::string, NavigationAction>> asked;
  int finishes = 0;
  bool allowWeb = true;  // false: every navigation is only noted
};

struct Display {
  TempDir dir;
  std::shared_ptr<gtk::GtkBackend> backend;
  std::shared_ptr<Window> window;
  std::shared_ptr<ViewController> root;
  std::shared_ptr<WebView> banner;
  std::unique_ptr<ServiceProcess> service;
  Display() {
    // The XDG directories point into the temporary directory before the backend is made.
    dir.useForXdg();
    backend = std::make_shared<gtk::GtkBackend>();
    // The backend is installed before any window or view is created.
    Backend::install(backend);
    window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    root = std::make_shared<ViewController>("ad pages");
    window->setRootViewController(root);
    banner = std::make_shared<WebView>(Rect(0, 0, 320, 50));
    root->view()->addSubview(banner);
    window->makeKeyAndVisible();
    // Waits for the toplevel to be mapped, with a limit of 10 passed to waitFor; the result is not
    // checked here.
    waitFor([&] { return gtk_widget_get_mapped(GTK_WIDGET(backend->toplevelOf(*window))); }, 10);
    // The service starts after the window is up; a failed start leaves service empty, which each
    // test's SetUp asserts against.
    service = ServiceProcess::start("flumora-ad-service");
  }
  GtkWindow* top() { return backend->toplevelOf(*window); }
};

Display& display() {
  // The first fixture to ask builds it and it is never deleted, so the backend, window, banner and
  // service are shared by every test in the run.
  static Display* d = new Display();  // the display outlives every test
  return *d;
}

std::string evaluate(WebView& web, const std::string& script) {
  std::optional<std::string> out;
  web.evaluateScript(script, [&](std::string r) { out = r; });
  // The answer comes on a later pass, so this waits for it; with none, the test fails naming the
  // script and gets <no answer>.
  EXPECT_TRUE(waitFor([&] { return out.has_value(); })) << script;
  return out.value_or("<no answer>");
}

class AdPages : public ::testing::Test {
 protected:
  Display& d = display();
  void SetUp() override {
    ASSERT_TRUE(d.service) << "the ad service did not start";
    // Clears what the test before left in the service, since the service lives for the whole run.
    exchange(net::UrlRequest::withURL(url("/control/reset")));
  }
  std::string url(const std::string& path) const { return d.service->origin() + path; }

  // The build page as the loader makes it, run in a 1x1 web view in no window;
  // returns the first message URL it navigates to ("" when none within `wait`).
  std::string build(const Json& parameters, double wait = 10) {
    // The script is fetched over HTTP and inlined, so the page runs what the service serves now,
    // including any default answer set through the control endpoint.
    Exchange script = exchange(net::UrlRequest::withURL(url("/ads/sdk-core-v40.js")));
    EXPECT_EQ(script.status, 200);
    // The page runs in a hidden 1 by 1 view that is never added to a window.
    auto hidden = std::make_shared<WebView>(Rect(0, 0, 1, 1));
    hidden->setHidden(true);
    Recorder r;
    hidden->setDelegate(&r);
    // With the service origin as the base URL, the page runs as one of the service's pages.
    hidden->loadHTMLString("<html><head><script>" + script.body +
                               "</script><script>ADSDK_buildAdURL(" + parameters.dump() +
                               ");</script></head><body></body></html>",
                           d.service->origin());
    // The delegate refuses admsg URLs, so the first message stays recorded as an ask and the page
    // is not replaced; with nothing within the wait, firstWith gives the empty string.
    waitFor([&] { return !r.firstWith("admsg:").empty(); }, wait);
    // r is destroyed on return, so the view must stop pointing to it first.
    hidden->setDelegate(nullptr);
    return r.firstWith("admsg:");
  }

  // Loads a page of the service into the banner's web view.
  void show(Recorder& r, const std::string& path) {
    d.banner->setDelegate(&r);
    d.banner->loadRequest(net::UrlRequest::withURL(url(path)));
    // A new recorder's finishes start at zero, so this waits for this page's own load.
    ASSERT_TRUE(waitFor([&] { return r.finishes > 0; })) << path;
  }

  // Clicks the element with that id by script and returns the URL asked for.
  std::string press(Recorder& r, const std::string& id) {
    size_t before = r.asked.size();
    // The trailing 1 gives the script a value, so evaluate has an answer to wait for.
    evaluate(*d.banner, "document.getElementById('" + id + "').click(); 1");
    waitFor([&] { return r.asked.size() > before; }, 5);
    // Only the first new ask is returned, or the empty string when none came within the wait.
    return r.asked.size() > before ? r.asked[before].first : "";
  }
};

// Parameters for a 320 by 50 banner at y 430 with no format named; the first test expects the
// script to send format 320x50_mb anyway.
const Json kBanner = {
    {"slotname", "a14e0f0d0c0b0a9"},
    {"ad_frame", {{"x", 0.0}, {"y", 430.0}, {"w", 320.0}, {"h", 50.0}}},
    {"ad_bounds", {{"x", 0.0}, {"y", 0.0}, {"w", 320.0}, {"h", 50.0}}},
    {"kw", {"news", "radio"}},
    {"js", "ads-sdk-i-v4.1.1"},
    {"hl", "en"},
    {"preqs", 3},
    {"prl", "120"},
    {"pcc", "2"},
    {"extras", Json::object()},
};

TEST_F(AdPages, ScriptBuildsTheAdUrlFromTheParameters) {
  std::string message = build(kBanner);
  ASSERT_EQ(message.rfind("admsg://sdk/loadAdURL?", 0), 0u) << message;
  EXPECT_EQ(queryValue(message, "type"), "mobile");
  std::string ad = queryValue(message, "url");
  EXPECT_EQ(ad.rfind(url("/ads/ad?"), 0), 0u) << ad;
  // The frame 0, 430, 320, 50 appears with escaped commas, and the two keywords appear joined by
  // an escaped space.
  for (const char* piece :
       {"slotname=a14e0f0d0c0b0a9", "format=320x50_mb", "frame=0%2C430%2C320%2C50", "sz=320x50",
        "kw=news%20radio", "js=ads-sdk-i-v4.1.1", "hl=en", "preqs=3", "prl=120", "pcc=2",
        "type=mobile"})
    EXPECT_TRUE(contains(ad, piece)) << piece << " in " << ad;
  // The built URL must work: the ad server answers it with a page holding the ad link.
  Exchange fetched = exchange(net::UrlRequest::withURL(ad));
  EXPECT_EQ(fetched.status, 200);
  EXPECT_TRUE(contains(fetched.body, "id=\"ad-link\""));

  // An interstitial drops the frame and bounds and names its format itself.
  Json interstitial = kBanner;
  interstitial.erase("ad_frame");
  interstitial.erase("ad_bounds");
  interstitial["format"] = "interstitial_mb";
  std::string full = queryValue(build(interstitial), "url");
  EXPECT_TRUE(contains(full, "format=interstitial_mb")) << full;
}

TEST_F(AdPages, ScriptAnswersAsTheRequestsExtrasAsk) {
  struct Case {
    Json extras;
    const char* messageStart;  // "" for no message at all
    const char* type;
  };
  // The extras pick the script's answer; the answerDelay case still expects the default mobile
  // load.
  const Case cases[] = {
      {{{"answer", "unableToServe"}}, "admsg://sdk/unableToServe?", ""},
      {{{"answer", "invalidRequest"}}, "admsg://sdk/invalidRequest?", ""},
      {{{"answer", "mediation"}}, "admsg://sdk/loadAdURL?", "mediation"},
      {{{"answer", "exchange"}}, "admsg://sdk/loadAdURL?", "exchange"},
      {{{"answerDelay", 50}}, "admsg://sdk/loadAdURL?", "mobile"},
      {{{"answer", "none"}}, "", ""},
  };
  for (const Case& c : cases) {
    Json parameters = kBanner;
    parameters["extras"] = c.extras;
    // A case that expects no message always waits out its whole limit, so that limit is 1.5
    // instead of 10.
    std::string message = build(parameters, std::string(c.messageStart).empty() ? 1.5 : 10);
    // An empty messageStart means no message may arrive.
    if (!*c.messageStart) {
      EXPECT_EQ(message, "") << c.extras.dump();
      continue;
    }
    EXPECT_EQ(message.rfind(c.messageStart, 0), 0u) << c.extras.dump() << ": " << message;
    EXPECT_EQ(queryValue(message, "type"), c.type) << c.extras.dump();
  }

  Json errors = kBanner;
  errors["extras"] = {{"answer", "errors"}};
  // When errors are asked for, the message carries no fill in its errors parameter.
  EXPECT_EQ(queryValue(build(errors), "errors"), "no fill");

  Json unnamed = kBanner;
  unnamed.erase("slotname");
  // Without a slot name the script answers invalidRequest.
  EXPECT_EQ(build(unnamed).rfind("admsg://sdk/invalidRequest?", 0), 0u);

  // Extras also steer the ad server for this one request.
  Json failing = kBanner;
  failing["extras"] = {{"fail", "500"}};
  // The built ad URL carries fail=500, so fetching it gets 500.
  std::string ad = queryValue(build(failing), "url");
  EXPECT_EQ(exchange(net::UrlRequest::withURL(ad)).status, 500) << ad;

  // The default answer set through the control endpoint.
  exchange(net::UrlRequest::withURL(url("/control/script?answer=unableToServe")));
  EXPECT_EQ(build(kBanner).rfind("admsg://sdk/unableToServe?", 0), 0u);
}

TEST_F(AdPages, ActionPanelSendsEveryMessage) {
  Recorder r;
  show(r, "/ads/ad?slotname=s&creative=actions");
  const std::pair<const char*, const char*> cells[] = {
      {"act-click", "admsg://ad/click?u=http"},
      {"act-browser", "admsg://ad/open?a=browser&o=p&u=http"},
      {"act-webapp", "admsg://ad/open?a=webapp&o=l&u=http"},
      {"act-webapp-html", "admsg://ad/open?a=webapp&html="},
      {"act-app", "admsg://ad/open?a=app&u=appstream"},
      {"act-track", "admsg://ad/httpTrack?u=http"},
      {"act-log", "admsg://ad/log?string=ad%20says%20hello"},
      {"act-touch", "admsg://ad/touch?tx=12&ty=34&td=150"},
      {"act-vibrate", "admsg://ad/vibrate"},
      {"act-canopen", "admsg://ad/canOpenURLs?urls=http"},
      {"act-launch", "adcmd://launch?url=http"},
      {"act-close", "adcmd://closecanvas"},
      {"act-mailto", "mailto:hello@example.com?subject="},
      {"act-custom", "admsg://ad/adPing?from=panel"},
  };
  // Recorder refuses each of these schemes, so the panel stays loaded for the next cell.
  for (auto [id, start] : cells) {
    std::string asked = press(r, id);
    EXPECT_EQ(asked.rfind(start, 0), 0u) << id << " asked " << asked;
  }
  // The click ticket rides on the click ping.
  EXPECT_TRUE(contains(queryValue(r.firstWith("admsg://ad/click"), "u"), "/track/click?ai=CA"));

  // A real pointer press on a cell (second row, first column: vibrate).
  size_t before = r.asked.size();
  // Unlike the scripted presses above, this press comes from the pointer, and the ask it causes
  // must carry userGesture.
  ASSERT_TRUE(clickAt(d.top(), 20, 37));
  ASSERT_TRUE(waitFor([&] { return r.asked.size() > before; }, 5));
  EXPECT_EQ(r.asked[before].first, "admsg://ad/vibrate");
  EXPECT_TRUE(r.asked[before].second.userGesture);
  // Cleared before r is destroyed, since the banner outlives the test.
  d.banner->setDelegate(nullptr);
}

TEST_F(AdPages, AdPagesReportWhatTheAppSendsThem) {
  Recorder r;
  show(r, "/ads/ad?slotname=s");
  // Hands the page an app message directly; the trailing 1 gives evaluate an answer.
  evaluate(*d.banner, "ADSDK_ReceiveMessage('openableURLs', {\"mailto:a@b.test\": true}); 1");
  // Makes orientation read 90 and fires the change handler, as a rotation would.
  evaluate(*d.banner,
           "window.__defineGetter__('orientation',function(){return 90;});"
           "window.onorientationchange(); 1");
  Json received;
  ASSERT_TRUE(waitFor(
      [&] {
        // The page reports to the service, so the control endpoint is polled until both reports
        // are there.
        received = Json::parse(exchange(net::UrlRequest::withURL(url("/control/received"))).body);
        return received.size() >= 2;
      },
      10))
      << received.dump();
  EXPECT_EQ(received[0]["name"], "openableURLs");
  // The params come back as compact JSON text, and the orientation comes back as an angle.
  EXPECT_EQ(received[0]["params"], "{\"mailto:a@b.test\":true}");
  EXPECT_EQ(received[1]["name"], "orientation");
  EXPECT_EQ(received[1]["params"], "{\"angle\":90}");
  // The page also keeps its own list of what it received.
  EXPECT_EQ(evaluate(*d.banner, "window.adReceived[0].name"), "openableURLs");
  d.banner->setDelegate(nullptr);
}

TEST_F(AdPages, ClickLeadsThroughTheClickServerToLandingPagesThatLinkOut) {
  Recorder r;
  show(r, "/ads/ad?slotname=s&creative=0");
  // The centre of the 320 by 50 banner, where the creative's link is.
  ASSERT_TRUE(clickAt(d.top(), 160, 25));
  // Two finished loads: the ad page and the landing page reached after the click.
  ASSERT_TRUE(waitFor([&] { return r.finishes >= 2; }));
  std::string click = r.firstWith(url("/click?ai="));
  ASSERT_FALSE(click.empty());
  std::string landing = r.firstWith(url("/landing/links?ai="));
  ASSERT_FALSE(landing.empty());
  // The click must carry the pointer's gesture, and the landing page, reached by redirect from the
  // click server, must be marked as a redirect.
  for (auto& [u, action] : r.asked) {
    if (u == click) {
      EXPECT_TRUE(action.userGesture);
    }
    if (u == landing) {
      EXPECT_TRUE(action.isRedirect);
    }
  }
  const std::pair<const char*, std::string> links[] = {
      {"http-link", url("/landing/plain")}, {"https-link", "https://"},
      {"mailto-link", "mailto:"},           {"tel-link", "tel:"},
      {"store-link", "appstream://"},
  };
  r.allowWeb = false;  // the landing page stays for every link
  // Each link is still asked for and recorded, and its URL must start as listed.
  for (auto& [id, start] : links) EXPECT_EQ(press(r, id).rfind(start, 0), 0u) << id;

  // A new recorder starts with no finishes, so show waits for the web app's own page.
  Recorder app;
  show(app, "/webapp");
  EXPECT_EQ(press(app, "wa-close"), "admsg://app/close");
  EXPECT_EQ(press(app, "wa-settings"), "admsg://app/settings?section=ads");
  EXPECT_EQ(press(app, "wa-eval"), "admsg://app/evalInOpener?js=document.title");
  d.banner->setDelegate(nullptr);
}

}  // namespace
