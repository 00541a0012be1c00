#pragma once

// Stand-ins for what the ad web-view delegates and the opener talk to: the
// banner loader, the factory of the full-screen screens (which records what
// it makes) and the application's banner delegate.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/foundation/ad_delegate_manager.h"
#include "ads/foundation/ad_types.h"
#include "ads/foundation/ad_web_view.h"
#include "ads/messages/ad_loader_interface.h"
#include "ads/messages/ad_screen_factory.h"
#include "ads/messages/ad_web_view_delegate.h"
#include "ads/signals/ad_timing.h"
#include "platform/ui/view_controller.h"

namespace flumora::adtest {

// The ad network's pages in these tests.
inline constexpr std::string_view kAdServer = "127.0.0.1:47821";
inline const std::string kNetworkPage = "http://127.0.0.1:47821/ads/banner.html";
inline const std::string kThirdPartyPage = "http://landing.example/offer";

// A loader as far as the delegates see it.
struct FakeLoader : AdLoaderInterface {
  int state_ = kAdStateIdle;
  double timeLastLoaded_ = 0;
  ui::ViewController* root = nullptr;
  std::shared_ptr<AdDelegateManager> manager = AdDelegateManager::create();
  std::shared_ptr<AdWebView> view = std::make_shared<AdWebView>();
  int orientations = kAdOrientationAny;
  std::vector<Url> tracking, clicks;
  std::vector<std::vector<Url>> tracked;  // every trackURLs call

  int state() const override { return state_; }
  void changeState(int s) override {
    if (s == state_) return;
    state_ = s;
    if (s == kAdStateShowingAd) {
      view->setTouched(false);
      timeLastLoaded_ = AdTiming::counter();
    }
  }
  double timeLastLoaded() const override { return timeLastLoaded_; }
  ui::ViewController* rootViewController() const override { return root; }
  std::shared_ptr<AdDelegateManager> delegateManager() const override { return manager; }
  std::shared_ptr<AdWebView> webView() const override { return view; }
  std::shared_ptr<AdRequestPrivate> request() const override { return nullptr; }
  int supportedOrientations() const override { return orientations; }
  std::vector<Url> pendingTrackingURLs() const override { return tracking; }
  std::vector<Url> pendingClickURLs() const override { return clicks; }
  void trackURLs(const std::vector<Url>& urls) override { tracked.push_back(urls); }
};

// What the screen factory made and what was done with each screen.
struct ScreenRecord {
  std::string kind;  // "browser" or "webapp"
  AdScreenOptions options;
  std::string loaded;  // URL text or "html:<text>"
  std::optional<Url> referringURL;
  bool presented = false;
  // The opener said the first load is the user's.
  bool granted = false;
  std::shared_ptr<AdWebViewDelegate> delegate = std::make_shared<AdWebViewDelegate>();
};

struct RecordingFactory : AdScreenFactory {
  std::vector<std::shared_ptr<ScreenRecord>> screens;
  // Whether the screens made so far stay up: a further one is then refused.
  bool screensStayOpen = false;
  bool hasOpenScreen() const override {
    return screensStayOpen &&
           std::any_of(screens.begin(), screens.end(), [](const auto& r) { return r->presented; });
  }

  struct Browser : AdBrowserScreen {
    std::shared_ptr<ScreenRecord> r;
    void presentFromViewController(ui::ViewController&) override { r->presented = true; }
    AdWebViewDelegate* webViewDelegate() override { return r->delegate.get(); }
    void grantFirstLoadToUser() override {
      r->granted = true;
      r->delegate->beginUserInitiatedLoad();
    }
    void load(const Url& url, const std::optional<Url>& referrer) override {
      r->loaded = url.absoluteString();
      r->referringURL = referrer;
    }
  };
  struct WebApp : AdWebAppScreen {
    std::shared_ptr<ScreenRecord> r;
    void presentFromViewController(ui::ViewController&) override { r->presented = true; }
    AdWebViewDelegate* webViewDelegate() override { return r->delegate.get(); }
    void grantFirstLoadToUser() override {
      r->granted = true;
      r->delegate->beginUserInitiatedLoad();
    }
    void load(const Url& url) override { r->loaded = url.absoluteString(); }
    void loadHTML(const std::string& html, const std::optional<Url>&) override {
      r->loaded = "html:" + html;
    }
  };

  std::shared_ptr<AdBrowserScreen> makeBrowser(const AdScreenOptions& options) override {
    auto screen = std::make_shared<Browser>();
    screen->r = record("browser", options);
    return screen;
  }
  std::shared_ptr<AdWebAppScreen> makeWebApp(const AdScreenOptions& options) override {
    auto screen = std::make_shared<WebApp>();
    screen->r = record("webapp", options);
    return screen;
  }
  std::shared_ptr<ScreenRecord> record(std::string kind, const AdScreenOptions& options) {
    auto r = std::make_shared<ScreenRecord>();
    r->kind = std::move(kind);
    r->options = options;
    screens.push_back(r);
    return r;
  }
};

// A banner delegate of the application that hears every event.
struct HostDelegate : AdBannerViewDelegate {
  std::vector<std::string> events;
  HostDelegate()
      : AdBannerViewDelegate({AdBannerViewCallback::DidReceiveAd,
                              AdBannerViewCallback::DidFailToReceiveAd,
                              AdBannerViewCallback::WillLeaveApplication}) {}
  void adViewDidReceiveAd(AdBannerView&) override { events.push_back("didReceiveAd"); }
  void adViewDidFailToReceiveAdWithError(AdBannerView&, const ErrorPtr& e) override {
    events.push_back("didFail " + std::to_string(e ? e->code() : -1));
  }
  void adViewWillLeaveApplication(AdBannerView&) override {
    events.push_back("willLeaveApplication");
  }
};

}  // namespace flumora::adtest
