#pragma once

// The delegate of the banner's ad page: it tells real clicks from navigations
// the page starts by itself, opens clicks in a full-screen screen, and marks
// the ad as shown when its page has loaded.

#include <memory>

#include "ads/messages/ad_loader_interface.h"
#include "ads/messages/ad_web_view_delegate.h"

namespace flumora {

class AdWebView;

class AdBannerWebViewDelegate : public AdWebViewDelegate {
 public:
  // Becomes the delegate of the loader's web view; the loader owns this
  // delegate and outlives it.
  explicit AdBannerWebViewDelegate(AdLoaderInterface& loader);
  static std::shared_ptr<AdBannerWebViewDelegate> initWithObjectPrivate(AdLoaderInterface& loader) {
    return std::make_shared<AdBannerWebViewDelegate>(loader);
  }
  ~AdBannerWebViewDelegate() override;

  // An ad on show (the shown state, or the last ad still on screen while
  // the next is fetched or built, or after that failed), at least 0.15 s
  // after it was shown, not a back/forward or reload, and a real press on
  // the web view since the ad was shown is recent.
  bool isClick(ui::NavigationType type) const;

  bool shouldStartLoad(ui::WebView& webView, const net::UrlRequest& request,
                       const ui::NavigationAction& action) override;
  // The ad's page starting: its ping budget is its own from here, so that
  // pings from its load handler count, and an earlier ad's flood costs it
  // nothing.
  void didStartLoad(ui::WebView& webView) override;
  void didFinishLoad(ui::WebView& webView) override;
  void didFailLoad(ui::WebView& webView, ErrorPtr error) override;

  // How long after the ad was shown a navigation can be a click, in seconds.
  static constexpr double kMinimumClickDelay = 0.15;

 protected:
  ContentRole contentRole() const override { return ContentRole::NetworkContent; }

 private:
  AdLoaderInterface& loader_;
  std::weak_ptr<AdWebView> webView_;
};

}  // namespace flumora
