#pragma once

// The delegate of the in-app browser's web view: it counts the landing-page
// navigations and times the first page, and keeps the toolbar current.

#include <memory>

#include "ads/messages/ad_screen_factory.h"
#include "ads/messages/ad_web_view_delegate.h"

namespace flumora {

class AdBrowserWebViewDelegate : public AdWebViewDelegate {
 public:
  // The browser is not owned; it clears the link before it goes away.
  explicit AdBrowserWebViewDelegate(AdBrowserHost* browserController = nullptr)
      : browserController_(browserController) {}
  AdBrowserHost* browserController() const { return browserController_; }
  void setBrowserController(AdBrowserHost* browser) { browserController_ = browser; }

  bool shouldStartLoad(ui::WebView& webView, const net::UrlRequest& request,
                       const ui::NavigationAction& action) override;
  void didStartLoad(ui::WebView& webView) override;
  void didFinishLoad(ui::WebView& webView) override;
  void didFailLoad(ui::WebView& webView, ErrorPtr error) override;

 protected:
  ContentRole contentRole() const override { return ContentRole::ByPageOrigin; }

 private:
  void updateToolbar();

  AdBrowserHost* browserController_;
};

// The landing-page timings both full-screen delegates keep: "plpl" from the
// first load start to the first finish, then "plpd" until the screen goes.
void startLandingPageTiming();
void finishLandingPageTiming();

}  // namespace flumora
