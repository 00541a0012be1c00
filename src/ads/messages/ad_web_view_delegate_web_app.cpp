/*
 * Wraps the base delegate's load handling for the web-app screen with the shared landing-page
 * timings, and removes the loading spinner at the first page. "onshow" waits for both the screen
 * appearing and the page being idle: setPendingOnShow covers a page that has already loaded, and
 * didFinishLoad covers a screen that appeared first. pendingOnShow_ and calledOnShow_ together let
 * it go out at most once. Release happens in two steps: the host is dropped at once, and the web
 * view is emptied after kReleaseDelay.
 */
#include "ads/messages/ad_web_view_delegate_web_app.h"

#include "ads/foundation/ad_identifier_utilities.h"
#include "ads/foundation/ad_notification_center.h"
#include "ads/foundation/ad_request.h"
#include "ads/messages/ad_web_view_delegate_browser.h"
#include "platform/core/run_loop.h"

namespace flumora {

void AdWebAppWebViewDelegate::didStartLoad(ui::WebView& webView) {
  startLandingPageTiming();
  AdWebViewDelegate::didStartLoad(webView);
}

void AdWebAppWebViewDelegate::didFinishLoad(ui::WebView& webView) {
  finishLandingPageTiming();
  AdWebViewDelegate::didFinishLoad(webView);
  postOnShowEvent();
}

void AdWebAppWebViewDelegate::loadedFirstPage(ui::WebView& webView) {
  (void)webView;
  if (webAppPrivate_) webAppPrivate_->removeLoadingSpinner();
}

// If the page has already finished, no later didFinishLoad would send "onshow", so it is sent
// here; while the page is loading, didFinishLoad sends it.
void AdWebAppWebViewDelegate::setPendingOnShow(bool pending) {
  pendingOnShow_ = pending;
  ui::WebView* webView = webAppPrivate_ ? webAppPrivate_->webAppWebView() : nullptr;
  if (webView && !webView->isLoading()) postOnShowEvent();
}

// Example: setPendingOnShow(true) during a load sends nothing; the next finish sends it, clears
// pending and sets called. A later navigation's finish then returns at the first check.
void AdWebAppWebViewDelegate::postOnShowEvent() {
  if (!pendingOnShow_ || calledOnShow_) return;
  ui::WebView* webView = webAppPrivate_ ? webAppPrivate_->webAppWebView() : nullptr;
  if (!webView) return;
  Dictionary info{{"version", Value(AdRequest::sdkVersion())},
                  {"device", Value(AdIdentifierUtilities::sharedInstance().deviceSubmodel())}};
  AdNotificationCenter::postJSNotification("onshow", info, *webView);
  pendingOnShow_ = false;
  calledOnShow_ = true;
}

// The weak lock is empty when no shared_ptr owns the delegate; otherwise self_ keeps it alive
// until delayedRelease runs.
void AdWebAppWebViewDelegate::releaseWithWebView(std::shared_ptr<ui::WebView> webView) {
  setViewController(nullptr);
  webAppPrivate_ = nullptr;
  releasedWebView_ = std::move(webView);
  self_ = weak_from_this().lock();  // empty when no one shares the delegate
  RunLoop::main().performAfterDelay(
      kReleaseDelay, [this] { delayedRelease(); }, this, "delayedRelease");
}

void AdWebAppWebViewDelegate::delayedRelease() {
  if (releasedWebView_) {
    // The delegate is cleared only when it still points here, so a view that has since been given
    // another delegate keeps that delegate.
    if (releasedWebView_->delegate() == this) releasedWebView_->setDelegate(nullptr);
    releasedWebView_->loadHTMLString("", "");
    releasedWebView_.reset();
  }
  // The last reference may be this one: nothing may touch members after it.
  std::shared_ptr<AdWebViewDelegate> self = std::move(self_);
}

}  // namespace flumora
