/*
 * Routes the in-app browser's web view events to the shared statistics and the toolbar. The
 * landing-page timing functions defined here are also used by the web-app delegate. Every load
 * callback runs the base delegate's handling and then asks the linked browser, if any, to update
 * its toolbar.
 */
#include "ads/messages/ad_web_view_delegate_browser.h"

#include "ads/foundation/ad_statistics.h"
#include "ads/messages/ad_message_policy.h"

namespace flumora {

// Starts the landing-page load timing only while the statistics hold no timing under that name, so
// later load starts such as redirects or link clicks do not restart it.
void startLandingPageTiming() {
  AdStatistics& statistics = AdStatistics::sharedStatistics();
  if (!statistics.timingNamed(kAdParameterPriorLandingPageLoad)) {
    statistics.startTimingNamed(kAdParameterPriorLandingPageLoad);
  }
}

// Returns early once a duration timing is present, so a later finish neither ends the load timing
// again nor restarts the duration.
void finishLandingPageTiming() {
  AdStatistics& statistics = AdStatistics::sharedStatistics();
  if (statistics.timingNamed(kAdParameterPriorLandingPageDuration)) return;
  statistics.endTimingNamed(kAdParameterPriorLandingPageLoad);
  statistics.startTimingNamed(kAdParameterPriorLandingPageDuration);
}

bool AdBrowserWebViewDelegate::shouldStartLoad(ui::WebView& webView, const net::UrlRequest& request,
                                               const ui::NavigationAction& action) {
  // Only link clicks and form submissions with a URL are counted; the scheme is compared
  // lowercased, and schemes other than http and https count in neither total.
  if ((action.type == ui::NavigationType::LinkClicked ||
       action.type == ui::NavigationType::FormSubmitted) &&
      request.url()) {
    std::string scheme = lowercasedScheme(*request.url());
    if (scheme == "http") AdStatistics::sharedStatistics().incrementPageNavigationCount();
    if (scheme == "https") AdStatistics::sharedStatistics().incrementSSLPageNavigationCount();
  }
  return AdWebViewDelegate::shouldStartLoad(webView, request, action);
}

void AdBrowserWebViewDelegate::didStartLoad(ui::WebView& webView) {
  startLandingPageTiming();
  AdWebViewDelegate::didStartLoad(webView);
  updateToolbar();
}

void AdBrowserWebViewDelegate::didFinishLoad(ui::WebView& webView) {
  finishLandingPageTiming();
  AdWebViewDelegate::didFinishLoad(webView);
  updateToolbar();
}

void AdBrowserWebViewDelegate::didFailLoad(ui::WebView& webView, ErrorPtr error) {
  AdWebViewDelegate::didFailLoad(webView, std::move(error));
  updateToolbar();
}

// Does nothing when no browser is linked, which is the case after the browser has cleared its
// link.
void AdBrowserWebViewDelegate::updateToolbar() {
  if (browserController_) browserController_->updateToolbar();
}

}  // namespace flumora
