/*
 * Handles navigations in ad web views. shouldStartLoad decides whether a navigation traces back to
 * a user's action and passes it to classify. classify lets only about, http and https loads
 * through, and turns message, mailto and other-scheme URLs into actions or openings through the
 * opener. Finished and failed loads both end a click's grant. A finished load also tells the page
 * the orientation and, the first time, calls loadedFirstPage.
 */
#include "ads/messages/ad_web_view_delegate.h"

#include <cstdio>

#include "ads/foundation/ad_click_tracker.h"
#include "ads/foundation/ad_network_utilities.h"
#include "ads/foundation/ad_web_view.h"
#include "ads/messages/ad_message_policy.h"
#include "ads/messages/ad_screen_factory.h"
#include "platform/core/log.h"
#include "platform/core/notification_center.h"
#include "platform/core/run_loop.h"
#include "platform/ui/application.h"

namespace flumora {
namespace {

// Any orientation not listed gives nullopt, and the page is then told nothing.
std::optional<int> orientationAngle(InterfaceOrientation orientation) {
  switch (orientation) {
    case InterfaceOrientation::Portrait:
      return 0;
    case InterfaceOrientation::PortraitUpsideDown:
      return 180;
    case InterfaceOrientation::LandscapeRight:
      return 90;
    case InterfaceOrientation::LandscapeLeft:
      return -90;
    default:
      return std::nullopt;
  }
}

}  // namespace

AdWebViewDelegate::AdWebViewDelegate()
    : ui::WebViewDelegate({ui::WebViewCallback::ShouldStartLoad, ui::WebViewCallback::DidStartLoad,
                           ui::WebViewCallback::DidFinishLoad, ui::WebViewCallback::DidFailLoad,
                           ui::WebViewCallback::PageProcessDidEnd}) {
  // The click URLs' pings of what this page opens are its pings, in its bounds.
  opener_.setPing([this](const Url& url) { trackURLString(url.absoluteString(), false); });
}

AdWebViewDelegate::~AdWebViewDelegate() {
  // Drops deferred work registered under this delegate and resets every tracker it started.
  RunLoop::main().cancelPreviousPerformRequests(this);
  for (const auto& tracker : trackers_) tracker->reset();
}

bool AdWebViewDelegate::isUserAction(ui::WebView& webView, const ui::NavigationAction& action) {
  if (action.userGesture) {
    auto* adWebView = dynamic_cast<AdWebView*>(&webView);
    // A gesture counts only when the view is not an ad web view or was pressed recently. A gesture
    // on an unpressed ad view falls through to the grant.
    if (!adWebView || adWebView->pressedRecently()) return true;
  }
  if (!userInitiatedLoad_) return false;
  // While a grant lasts, the results go like this: grant, the opener's load (true, below), a
  // server redirect to a store (true), then a later script navigation (false).
  if (action.isRedirect) return true;
  // The opener's own load is the first navigation after the grant; a later
  // one is the page's doing.
  if (!userInitiatedLoadStarted_) {
    userInitiatedLoadStarted_ = true;
    return true;
  }
  return false;
}

bool AdWebViewDelegate::shouldStartLoad(ui::WebView& webView, const net::UrlRequest& request,
                                        const ui::NavigationAction& action) {
  return classify(webView, request, action.type, isUserAction(webView, action));
}

bool AdWebViewDelegate::classify(ui::WebView& webView, const net::UrlRequest& request,
                                 ui::NavigationType type, bool userAction) {
  const std::optional<Url>& url = request.url();
  // This is how the ad system learns the engine's user agent for its own fetches.
  if (auto userAgent = request.valueForHttpHeaderField("User-Agent")) {
    AdNetworkUtilities::setUserAgentString(*userAgent);
  }
  // Set before any decision, even for a request without a URL, so that openings present from the
  // current screen and name this page as their opener.
  opener_.setViewController(viewController_);
  // Screens opened from here get this page as their opener.
  opener_.setOpeningWebView(shared(webView));
  if (!url) return false;

  Dictionary userInfo{{"u", Value(url->absoluteString())}};
  std::shared_ptr<const void> sender = shared(webView);
  if (AdNotification::isNotificationURL(*url)) {
    // A message scheme that carries no message is refused and does nothing else.
    std::shared_ptr<AdNotification> message = AdNotification::notificationFromURL(*url);
    if (!message) return false;
    userInfo.set("a", Value(message->name()));
    NotificationCenter::defaultCenter().postNotificationName(AdWebViewDelegateDidReceiveWebAction,
                                                             sender, userInfo);
    // Message URLs never load. The notification is posted before the action runs.
    runAction(webView, *url, *message, userAction);
    return false;
  }

  if (!(type == ui::NavigationType::Other && url->path().size() <= 1)) {
    NotificationCenter::defaultCenter().postNotificationName(AdWebViewDelegateDidReceiveWebAction,
                                                             sender, userInfo);
  }
  std::string scheme = lowercasedScheme(*url);
  if (scheme == "mailto") {
    opener_.openEmailComposer(url, userAction);
    return false;
  }
  // Only about, http and https load here. tel, sms, store and unknown schemes go to openApp and
  // never load in the view.
  if (scheme == "file") return false;
  if (scheme == "about" || scheme == "http" || scheme == "https") return true;
  opener_.openApp(url, userAction);
  return false;
}

void AdWebViewDelegate::didStartLoad(ui::WebView& webView) { (void)webView; }

void AdWebViewDelegate::didFinishLoad(ui::WebView& webView) {
  // The grant ends with the load it covered, so later navigations by the page cannot leave the
  // application.
  endUserInitiatedLoad();
  notifyWebViewOfOrientationChange(webView, ui::Application::shared().statusBarOrientation());
  if (!hasLoadedAtLeastOnce_) {
    hasLoadedAtLeastOnce_ = true;
    loadedFirstPage(webView);
  }
}

void AdWebViewDelegate::didFailLoad(ui::WebView& webView, ErrorPtr error) {
  (void)webView;
  (void)error;
  endUserInitiatedLoad();
}

void AdWebViewDelegate::loadedFirstPage(ui::WebView& webView) { (void)webView; }

// A screen whose page's process ended would stay empty: it closes.
void AdWebViewDelegate::pageProcessDidEnd(ui::WebView& webView, ui::PageProcessEnd why) {
  (void)webView;
  (void)why;
  auto* screen = dynamic_cast<AdRelinquishableScreen*>(viewController_);
  if (!screen) return;
  logLine("<Ads> The ad screen's page process ended: the screen closes");
  screen->relinquishScreen();
}

void AdWebViewDelegate::notifyWebViewOfOrientationChange(ui::WebView& webView,
                                                         InterfaceOrientation orientation) {
  std::optional<int> angle = orientationAngle(orientation);
  if (!angle) return;
  // 160 bytes is enough for the fixed script with the longest angle, "-90".
  char script[160];
  std::snprintf(script, sizeof script,
                "window.__defineGetter__('orientation',function(){return %i;});"
                "window.onorientationchange();",
                *angle);
  webView.evaluateScript(script);
}

bool AdWebViewDelegate::showsNetworkContent(ui::WebView& webView) const {
  switch (contentRole()) {
    case ContentRole::BuildPage:
    case ContentRole::NetworkContent:
      return true;
    // A page without a URL is not counted as the network's.
    case ContentRole::ByPageOrigin: {
      const std::optional<Url>& page = webView.request().url();
      return page && isAdNetworkOrigin(*page);
    }
  }
  // Reached only for a value outside the three roles.
  return false;
}

}  // namespace flumora
