#pragma once

// A banner on the simulated backend with virtual time, loading from a
// loopback server that plays both the script host and the ad server. The
// test answers for the ad-building script (the hidden page's message) and
// says when the ad page has loaded.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../platform/core/temp_dir.h"
#include "ads/banner/ad_banner_loader.h"
#include "ads/banner/ad_banner_view.h"
#include "ads/foundation/ad_request.h"
#include "ads/foundation/ad_settings.h"
#include "ads/foundation/ad_statistics.h"
#include "ads/foundation/ad_types.h"
#include "ads/foundation/ad_web_view.h"
#include "platform/core/log.h"
#include "platform/core/run_loop.h"
#include "platform/core/user_defaults.h"
#include "platform/net/testing/test_server.h"
#include "platform/sim/sim_backend.h"
#include "platform/ui/application.h"
#include "platform/ui/view_controller.h"

namespace flumora::testing {

inline constexpr const char* kScript = "function ADSDK_buildAdURL(p) {}";
inline constexpr const char* kScriptPath = "/ads/sdk-core-v40.js";
inline constexpr const char* kLastModified = "Tue, 15 Nov 1994 08:12:31 GMT";

// What the banner's delegate heard.
struct BannerEvents : AdBannerViewDelegate {
  BannerEvents()
      : AdBannerViewDelegate(
            {AdBannerViewCallback::DidReceiveAd, AdBannerViewCallback::DidFailToReceiveAd}) {}
  void adViewDidReceiveAd(AdBannerView&) override {
    ++received;
    if (then) then();
  }
  void adViewDidFailToReceiveAdWithError(AdBannerView&, const ErrorPtr& e) override {
    codes.push_back(e ? e->code() : -1);
    if (then) then();
  }
  int received = 0;
  std::vector<long> codes;
  // What the host does once it has heard of either.
  std::function<void()> then;
};

class BannerTest : public ::testing::Test {
 protected:
  BannerTest() {
    dir.useForXdg();
    defaults = UserDefaults::openAtPath(dir / "defaults.plist");
    AdObjectPrivate::useUserDefaults(defaults);
    AdStatistics::setSharedUserDefaults(defaults);
    AdStatistics::releaseSharedStatistics();
    AdSettings s;
    s.scriptHost = s.adServerHost = "127.0.0.1:" + std::to_string(server.port());
    AdSettings::setCurrent(s);
    previousSink = setLogSink([this](std::string_view line) { log.emplace_back(line); });
    serveScript();
    root = std::make_shared<ui::ViewController>();
    banner = makeBanner();
  }
  // A banner in the window, reporting to `events`.
  std::shared_ptr<AdBannerView> makeBanner() {
    auto b = std::make_shared<AdBannerView>(ui::Rect(0, 430, 320, 50));
    env.window().addSubview(b);
    b->setAdUnitID("a14f2c96e03b7d5");
    b->setRootViewController(root.get());
    b->setDelegate(events);
    return b;
  }
  ~BannerTest() override {
    banner.reset();
    setLogSink(previousSink);
    AdStatistics::releaseSharedStatistics();
    AdStatistics::setSharedUserDefaults(nullptr);
    AdObjectPrivate::useUserDefaults(nullptr);
    AdSettings::setCurrent(AdSettings());
  }

  AdObjectPrivate& loader() { return *banner->loader(); }
  int state() { return loader().state(); }

  // The script with Last-Modified, and a real 304 for a conditional request.
  void serveScript(std::string body = kScript) {
    server.on(kScriptPath, [body](SoupServerMessage* msg, const net::testing::ReceivedRequest& r) {
      bool conditional = r.headers.value("If-Modified-Since").has_value();
      net::testing::TestServer::reply(msg, conditional ? 304 : 200, conditional ? "" : body,
                                      {{"Last-Modified", kLastModified}});
    });
  }
  size_t requestsTo(std::string_view path) {
    size_t n = 0;
    for (const auto& r : server.requests()) n += r.path == path;
    return n;
  }

  bool waitFor(const std::function<bool()>& done, double seconds = 10) {
    return RunLoop::main().runUntil(done, seconds);
  }
  sim::SimWebEngine& engineOf(ui::WebView& w) { return *sim::SimWebEngine::of(w); }

  // Starts a load and waits for the build page.
  void load(std::shared_ptr<AdRequest> request = AdRequest::request()) {
    banner->loadRequest(request);
    awaitBuildPage();
  }
  void awaitBuildPage() {
    ASSERT_TRUE(waitFor([&] {
      auto b = loader().buildAdWebView();
      return b && !engineOf(*b).lastHTML().empty();
    })) << "no build page (state "
        << state() << ")";
  }
  // The script answers with a message, as the page would.
  void answer(const std::string& action, const std::string& query) {
    auto b = loader().buildAdWebView();
    ASSERT_TRUE(b);
    engineOf(*b).navigate("admsg://sdk/" + action + "?" + query, ui::NavigationType::Other);
  }
  void answerAd(const std::string& path) {
    answer("loadAdURL",
           "url=" + escapeQueryValue(server.url(path).absoluteString()) + "&type=mobile");
  }
  // Waits until the loader leaves the states of a fetch.
  void awaitSettled() {
    ASSERT_TRUE(waitFor([&] {
      int s = state();
      return s == kAdStateRenderingAd || s == kAdStateFailed || s == kAdStateScriptFailed ||
             s == kAdStateShowingAd;
    })) << "stuck in state "
        << state();
  }
  // The ad page has loaded.
  void pageLoaded() { engineOf(*loader().webView()).finishLoad(); }
  // A whole load of the ad at `path` to the shown state.
  void showAd(const std::string& path) {
    load();
    answerAd(path);
    awaitSettled();
    ASSERT_EQ(state(), kAdStateRenderingAd);
    pageLoaded();
    ASSERT_EQ(state(), kAdStateShowingAd);
  }

  TempDir dir;
  sim::Environment env;
  net::testing::TestServer server;
  std::shared_ptr<UserDefaults> defaults;
  std::shared_ptr<BannerEvents> events = std::make_shared<BannerEvents>();
  std::shared_ptr<ui::ViewController> root;
  std::shared_ptr<AdBannerView> banner;
  std::vector<std::string> log;
  LogSink previousSink;
};

}  // namespace flumora::testing
