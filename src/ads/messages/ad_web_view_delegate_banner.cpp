#include "ads/messages/ad_web_view_delegate_banner.h"

#include "ads/foundation/ad_delegate_manager.h"
#include "ads/foundation/ad_request_error.h"
#include "ads/foundation/ad_statistics.h"
#include "ads/foundation/ad_types.h"
#include "ads/foundation/ad_web_view.h"
#include "ads/messages/ad_message_policy.h"
#include "ads/signals/ad_timing.h"
#include "platform/core/log.h"

namespace flumora {

AdBannerWebViewDelegate::AdBannerWebViewDelegate(AdLoaderInterface& loader) : loader_(loader) {
  std::shared_ptr<AdWebView> webView = loader.webView();
  webView_ = webView;
  if (webView) webView->setDelegate(this);
  opener().setAdController(&loader);
}

AdBannerWebViewDelegate::~AdBannerWebViewDelegate() {
  // Read through our own link: the loader may be half torn down by now.
  if (auto webView = webView_.lock()) {
    if (webView->delegate() == this) webView->setDelegate(nullptr);
  }
}

namespace {

// Whether the view shows the loader's last ad. It keeps it on screen while
// the next one is fetched and built, and after that failed: a press on it
// then is on that ad. Not while the next ad's page loads into the view, nor
// with the view hidden (no ad yet, or its page gone with its process).
bool adOnShow(int state, const AdWebView& webView) {
  if (webView.isHidden()) return false;
  switch (state) {
    case kAdStateShowingAd:
    case kAdStateFetchingScript:
    case kAdStateScriptFailed:
    case kAdStateBuildingURL:
    case kAdStateLoadingAd:
    case kAdStateFailed:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool AdBannerWebViewDelegate::isClick(ui::NavigationType type) const {
  std::shared_ptr<AdWebView> webView = webView_.lock();
  if (!webView || !adOnShow(loader_.state(), *webView)) return false;
  if (AdTiming::counter() - loader_.timeLastLoaded() < kMinimumClickDelay) return false;
  if (type == ui::NavigationType::BackForward || type == ui::NavigationType::Reload) return false;
  return webView->pressedRecently();
}

bool AdBannerWebViewDelegate::shouldStartLoad(ui::WebView& webView, const net::UrlRequest& request,
                                              const ui::NavigationAction& action) {
  setViewController(loader_.rootViewController());
  opener().setDelegateManager(loader_.delegateManager());
  opener().setViewController(viewController());
  if (!isClick(action.type)) {
    // A person's press that opens nothing is worth a line in the log.
    if (std::shared_ptr<AdWebView> pressed = webView_.lock(); pressed && pressed->pressedRecently())
      logLine(std::string("<Ads> A press on the banner made no click: ") +
              (pressed->isHidden()                    ? "no ad on show"
               : !adOnShow(loader_.state(), *pressed) ? "the next ad is loading"
               : AdTiming::counter() - loader_.timeLastLoaded() < kMinimumClickDelay
                   ? "too soon after the ad was shown"
                   : "a reload or a move in the history"));
    return AdWebViewDelegate::shouldStartLoad(webView, request, action);
  }

  // A recognised click is the user's action, whatever the engine says.
  const std::optional<Url>& url = request.url();
  std::optional<Url> clickURL;
  // The click's signals describe this view's press.
  std::shared_ptr<AdWebView> pressed = webView_.lock();
  if (url)
    clickURL = AdStatistics::sharedStatistics().urlForClick(
        *url, pressed ? pressed->secondsSincePress() : std::nullopt);
  if (!classify(webView, request, action.type, true)) return false;
  opener().setReferringURL(webView.request().url());
  if (!clickURL) return false;
  if (lowercasedScheme(*clickURL).rfind("http", 0) != 0) return false;
  if (!loader_.pendingClickURLs().empty()) {
    opener().openWebApp(clickURL, loader_.supportedOrientations(), true);
  } else {
    opener().openBrowserToURL(clickURL, loader_.supportedOrientations(), true);
  }
  return false;
}

void AdBannerWebViewDelegate::didStartLoad(ui::WebView& webView) {
  AdWebViewDelegate::didStartLoad(webView);
  if (loader_.state() == kAdStateRenderingAd) countPingsAfresh();
}

void AdBannerWebViewDelegate::didFinishLoad(ui::WebView& webView) {
  AdWebViewDelegate::didFinishLoad(webView);
  if (loader_.state() != kAdStateRenderingAd) return;
  loader_.changeState(kAdStateShowingAd);
  webView.setHidden(false);
  webView.scrollView().setScrollsToTop(false);
  if (auto manager = loader_.delegateManager()) manager->didReceiveAd();
  loader_.trackURLs(loader_.pendingTrackingURLs());
  AdStatistics& statistics = AdStatistics::sharedStatistics();
  statistics.endTimingNamed(kAdParameterPriorRequestLatency);
  statistics.startTimingNamed(kAdParameterPriorPreClickLatency);
}

void AdBannerWebViewDelegate::didFailLoad(ui::WebView& webView, ErrorPtr error) {
  AdWebViewDelegate::didFailLoad(webView, error);
  if (loader_.state() == kAdStateShowingAd) return;
  loader_.changeState(kAdStateFailed);
  if (auto manager = loader_.delegateManager()) {
    manager->didFailToReceiveAdWithError(
        AdRequestError::errorWithCode(AdRequestErrorNetwork, loader_.request().get()));
  }
}

}  // namespace flumora
