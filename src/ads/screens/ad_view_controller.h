#pragma once

// The base of the full-screen ad screens (the in-app browser and the web-app
// screen): modal presentation over the application and its undoing, the two
// full-screen notifications that pause the banners, the orientations the ad
// allows, the status bar and the idle timer while a screen is up.
//
// A screen keeps its state in a private-data object registered in the ad
// private-object table under the screen; subclasses extend it.

#include <functional>
#include <memory>
#include <string_view>

#include "ads/messages/ad_screen_factory.h"
#include "platform/core/notification_center.h"
#include "platform/ui/view_controller.h"

namespace flumora {

class AdDelegateManager;
class AdWebViewDelegate;

namespace ui {
class WebView;
}

class AdViewControllerPrivate {
 public:
  virtual ~AdViewControllerPrivate() = default;

  int supportedOrientations_ = 1;  // orientation code: 0 none, 1 any, 2 portrait, 3 landscape
  std::weak_ptr<ui::WebView> openingWebView_;
  std::shared_ptr<AdDelegateManager> delegateManager_;
  bool statusBarWasHidden_ = false;
  bool publisherIdleTimerDisabled_ = false;
  // When set, the screen's disappearance tells the host the application is being left.
  bool appClosing_ = false;
  // Being presented over, or dismissed back to, a screen that is not an ad screen.
  bool interactingWithParent_ = false;
  // A press opened the screen: its first load is the user's.
  bool firstLoadIsUsers_ = false;
};

class AdViewController : public ui::ViewController, public AdRelinquishableScreen {
 public:
  ~AdViewController() override;

  // The user-info key of the "settings" message.
  static constexpr std::string_view kAdSupportedOrientationsKey = "supportedorientations";

  // "any" 1, "portrait" 2, "landscape" 3, anything else 0 (exact words).
  static int orientationFromString(std::string_view text);

  // Screens presented and not yet relinquished, in the whole process: banners
  // stay paused while it is above zero, however the screens nest.
  static int openScreenCount();

  // Presents this screen over the topmost screen showing above `presenter`'s
  // window. Without a presenter nothing happens but a log line. If the
  // platform refuses the presentation, all it started is undone.
  void presentFromViewController(ui::ViewController* presenter);
  // Dismisses the screen; once only, however often it is asked.
  void relinquishScreen() override;
  bool isFirstAdViewController() const;
  bool isPresented() const { return self_ != nullptr; }

  std::shared_ptr<AdDelegateManager> delegateManager() const;
  void setDelegateManager(std::shared_ptr<AdDelegateManager> manager);
  int supportedOrientations() const { return private_()->supportedOrientations_; }
  // 0 leaves the setting as it is.
  void setSupportedOrientations(int code);
  std::shared_ptr<ui::WebView> openingWebView() const { return private_()->openingWebView_.lock(); }
  void setOpeningWebView(std::weak_ptr<ui::WebView> webView) {
    private_()->openingWebView_ = std::move(webView);
  }
  bool statusBarWasHidden() const { return private_()->statusBarWasHidden_; }
  // The options the opener gives a new screen.
  void applyOptions(const AdScreenOptions& options);

  // "settings" from the screen's page: a new orientation setting.
  void settingsChanged(const Notification& notification);

  bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  // The private data, from the private-object table.
  std::shared_ptr<AdViewControllerPrivate> private_() const;

 protected:
  // `data` is the subclass's private data (createPrivateData of each class).
  explicit AdViewController(std::shared_ptr<AdViewControllerPrivate> data);
  static std::shared_ptr<AdViewControllerPrivate> createPrivateData();

  void loadView() override;
  // Subclasses call this once their web view exists: "settings" messages
  // are taken from that web view's page only.
  void observeSettingsOf(const std::shared_ptr<ui::WebView>& webView);
  // The first load is the user's (a press opened the screen): granted to
  // the screen's delegate, or kept until the screen makes one and hands the
  // grant over to it.
  void grantFirstLoadTo(AdWebViewDelegate* delegate);
  void handOverFirstLoad(AdWebViewDelegate& delegate);
  // relinquishScreen on this screen while it lives (for buttons and deferred calls).
  std::function<void()> relinquishAction();
  // Ends the landing-page and click timings of the statistics.
  static void endScreenTimings();

 private:
  // The platform presents the screen over `presenter`.
  void presentSelfFrom(ui::ViewController& presenter);
  void undoPresentation();
  void restoreParentState();
  void postFullScreenNotification(std::string_view name);

  std::shared_ptr<AdViewController> self_;  // alive while presented
  bool relinquished_ = false;
  bool firstAd_ = true;           // presented over a screen that is not an ad screen
  bool toldWillPresent_ = false;  // the host heard willPresentScreen
  NotificationCenter::Token settingsToken_ = 0;
};

}  // namespace flumora
