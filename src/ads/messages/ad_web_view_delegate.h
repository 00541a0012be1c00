#pragma once

// The delegate of every web view that shows ad content. It decides whether
// each navigation may load, turns navigations to message URLs into actions
// (pings, openings, closing a screen, logging, vibration, device queries,
// notifications to the loader) and talks back to the page through its
// receiving script function. Subclasses serve the banner, the in-app browser
// and the web-app screen; the hidden page that builds the ad uses this class
// as it is.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ads/foundation/ad_notification.h"
#include "ads/messages/ad_opener.h"
#include "platform/core/device.h"
#include "platform/core/value.h"
#include "platform/net/url_request.h"
#include "platform/ui/web_view.h"

namespace flumora {

class AdClickTracker;

namespace ui {
class ViewController;
}

// Posted on the process-wide centre, with the web view as sender and {"u"}
// (and "a" for a message) as user info, for web actions of ad pages.
inline constexpr std::string_view AdWebViewDelegateDidReceiveWebAction = "didReceiveWebAction";

class AdWebViewDelegate : public ui::WebViewDelegate,
                          public std::enable_shared_from_this<AdWebViewDelegate> {
 public:
  AdWebViewDelegate();
  ~AdWebViewDelegate() override;
  AdWebViewDelegate(const AdWebViewDelegate&) = delete;
  AdWebViewDelegate& operator=(const AdWebViewDelegate&) = delete;

  bool hasLoadedAtLeastOnce() const { return hasLoadedAtLeastOnce_; }
  AdOpener& opener() { return opener_; }

  // The screen full-screen content is presented from, which "close" dismisses.
  ui::ViewController* viewController() const { return viewController_; }
  void setViewController(ui::ViewController* controller) { viewController_ = controller; }
  // The web view whose content opened the screen this delegate serves; the
  // target of "evalInOpener". Not owned.
  std::shared_ptr<ui::WebView> openingWebView() const { return openingWebView_.lock(); }
  void setOpeningWebView(std::weak_ptr<ui::WebView> webView) {
    openingWebView_ = std::move(webView);
  }

  // The load about to start was started for a user's click (a recognised
  // banner click or a message sent with a user gesture): its redirects may
  // leave the application, until that load finishes or fails.
  void beginUserInitiatedLoad() {
    userInitiatedLoad_ = true;
    userInitiatedLoadStarted_ = false;
  }

  bool shouldStartLoad(ui::WebView& webView, const net::UrlRequest& request,
                       const ui::NavigationAction& action) override;
  void didStartLoad(ui::WebView& webView) override;
  void didFinishLoad(ui::WebView& webView) override;
  void didFailLoad(ui::WebView& webView, ErrorPtr error) override;
  void pageProcessDidEnd(ui::WebView& webView, ui::PageProcessEnd why) override;

  // Called once, at the first finished load.
  virtual void loadedFirstPage(ui::WebView& webView);

  // Pings the URL with a tracker of its own, with the click signals appended
  // when `appendSpamSignals` and the URL carries a click string. At most
  // kMaxRunningPings run at once (a new one abandons the oldest) and
  // kMaxPings are made for the delegate's page in all.
  // A ping; a click's (`appendSpamSignals`) carries the signals of a press
  // on `sender` only.
  void trackURLString(const std::optional<std::string>& urlString, bool appendSpamSignals,
                      ui::WebView* sender = nullptr);
  void processTouchSignals(const std::optional<Dictionary>& parameters);
  void processCanOpenURLs(const std::vector<std::string>& urls, ui::WebView& webView);
  static constexpr size_t kMaxRunningPings = 4;
  static constexpr int kMaxPings = 64;

  // Runs "js" in the opening web view and answers the page of `sender` with
  // "evalJavaScriptInOpenerResult".
  void evaluateJavaScriptInOpener(const Dictionary& parameters,
                                  const std::weak_ptr<ui::WebView>& sender);
  // A message value as an integer: -1 when absent, else its leading integer.
  static int intForKey(std::string_view key, const std::optional<Dictionary>& parameters);

  // Tells the page the orientation (portrait 0, upside down 180, landscape
  // right 90, landscape left -90); nothing for other values.
  static void notifyWebViewOfOrientationChange(ui::WebView& webView,
                                               InterfaceOrientation orientation);

 protected:
  // Who the content of a web view served by this delegate is.
  enum class ContentRole {
    BuildPage,       // the hidden page that runs the ad-building script
    NetworkContent,  // the banner's ad page
    ByPageOrigin,    // full-screen screens: trusted only on the network's origin
  };
  virtual ContentRole contentRole() const { return ContentRole::BuildPage; }
  // Whether the page now shown in `webView` is the ad network's own.
  bool showsNetworkContent(ui::WebView& webView) const;

  // The classification of a navigation; `userAction` says whether it traces
  // back to a user's action (and so may leave the application).
  bool classify(ui::WebView& webView, const net::UrlRequest& request, ui::NavigationType type,
                bool userAction);
  // Whether a navigation traces back to a user's action: the engine saw a
  // gesture and the ad web view was really pressed (the engine also counts
  // script the application runs in the page as a gesture, and that script
  // calls the page's own functions), or it belongs to a load started for a
  // user's click.
  bool isUserAction(ui::WebView& webView, const ui::NavigationAction& action);
  // A new ad starts in the same view: its pings count from zero, and the
  // pings of the ad before that are still running are abandoned, so that a
  // server that leaves them hanging holds no connection the new ad needs.
  void countPingsAfresh();
  // The web view as a shared object; empty for one nobody shares.
  static std::shared_ptr<ui::WebView> shared(ui::WebView& webView) {
    return std::static_pointer_cast<ui::WebView>(webView.weak_from_this().lock());
  }

 private:
  void runAction(ui::WebView& webView, const Url& url, const AdNotification& message,
                 bool userAction);
  void endUserInitiatedLoad() { userInitiatedLoad_ = userInitiatedLoadStarted_ = false; }
  void forgetEndedTrackers();

  // So many uses of a message per kWindow seconds; the first one over is logged.
  class RateLimit {
   public:
    explicit RateLimit(int budget) : budget_(budget) {}
    bool allow(double now);
    static constexpr double kWindow = 10;

   private:
    int budget_;
    int used_ = 0;
    double windowStart_ = -kWindow;
  };

  bool hasLoadedAtLeastOnce_ = false;
  AdOpener opener_;
  // One tracker per ping, so that a ping never abandons the one before it
  // (up to kMaxRunningPings at once).
  std::vector<std::shared_ptr<AdClickTracker>> trackers_;
  int pingsStarted_ = 0;
  RateLimit logLimit_{20};
  RateLimit vibrateLimit_{3};
  ui::ViewController* viewController_ = nullptr;
  std::weak_ptr<ui::WebView> openingWebView_;
  bool userInitiatedLoad_ = false;
  bool userInitiatedLoadStarted_ = false;
};

}  // namespace flumora
