#pragma once

// The delegate of the web-app screen's web view: the landing-page timings,
// the loading spinner taken away at the first page, "onshow" sent once the
// screen has appeared and the page has loaded (whichever comes last), and a
// release two seconds after the screen has gone.

#include <memory>

#include "ads/messages/ad_screen_factory.h"
#include "ads/messages/ad_web_view_delegate.h"

namespace flumora {

class AdWebAppWebViewDelegate : public AdWebViewDelegate {
 public:
  // The screen's private data is not owned; releaseWithWebView() lets go of it.
  explicit AdWebAppWebViewDelegate(AdWebAppHost* webAppPrivate = nullptr)
      : webAppPrivate_(webAppPrivate) {}
  AdWebAppHost* webAppPrivate() const { return webAppPrivate_; }
  void setWebAppPrivate(AdWebAppHost* host) { webAppPrivate_ = host; }

  void didStartLoad(ui::WebView& webView) override;
  void didFinishLoad(ui::WebView& webView) override;
  void loadedFirstPage(ui::WebView& webView) override;

  bool pendingOnShow() const { return pendingOnShow_; }
  // The screen has appeared (true); sends "onshow" at once when the page is idle.
  void setPendingOnShow(bool pending);
  // Sends "onshow" when it is pending and was never sent.
  void postOnShowEvent();
  bool calledOnShow() const { return calledOnShow_; }

  // The screen is going: forget it now, and two seconds later detach from
  // the web view, empty it and let go of both.
  void releaseWithWebView(std::shared_ptr<ui::WebView> webView);
  static constexpr double kReleaseDelay = 2.0;

 protected:
  ContentRole contentRole() const override { return ContentRole::ByPageOrigin; }

 private:
  void delayedRelease();

  AdWebAppHost* webAppPrivate_;
  bool pendingOnShow_ = false;
  bool calledOnShow_ = false;
  std::shared_ptr<ui::WebView> releasedWebView_;
  std::shared_ptr<AdWebViewDelegate> self_;
};

}  // namespace flumora
