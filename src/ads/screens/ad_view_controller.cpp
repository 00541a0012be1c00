/*
 * Presents and dismisses the full-screen ad screens modally. presentFromViewController finds the
 * topmost screen, takes a self-reference, raises the process-wide screen count, and posts the
 * will-present notification. For the first ad over the application, it also tells the host and
 * saves the status bar and idle timer. presentSelfFrom asks the platform to present and undoes
 * everything if it refuses. relinquishScreen reverses the same steps once, and viewDidAppear
 * re-enables touches. State lives in the private-data object registered under the screen, so
 * private_() works only after the constructor has registered it.
 */
#include "ads/screens/ad_view_controller.h"

#include <utility>

#include "ads/foundation/ad_delegate_manager.h"
#include "ads/foundation/ad_notification_center.h"
#include "ads/foundation/ad_private_utilities.h"
#include "ads/foundation/ad_statistics.h"
#include "ads/foundation/ad_types.h"
#include "ads/messages/ad_web_view_delegate.h"
#include "platform/core/log.h"
#include "platform/core/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/web_view.h"
#include "platform/ui/window.h"

namespace flumora {

namespace {

// Raised once per presentation and lowered once by either undoPresentation or relinquishScreen,
// which both set relinquished_ first, so each screen is counted at most once.
int& openScreens() {
  static int count = 0;
  return count;
}

// The screen on top of the window that `presenter` shows in (or of the key
// window): a screen that already presents another cannot present a second
// one, so a full-screen ad goes over whatever is showing.
ui::ViewController& topmostScreenAbove(ui::ViewController& presenter) {
  // Only a loaded view is asked for its window; otherwise the key window is used.
  ui::Window* window = presenter.isViewLoaded() ? presenter.view()->window() : nullptr;
  if (!window) window = ui::Application::shared().keyWindow();
  ui::ViewController* top = window ? window->topViewController() : nullptr;
  // With no window top, walk the presented chain: if A presents B and B presents C, a presenter A
  // yields C.
  if (!top) {
    top = &presenter;
    while (top->presentedViewController()) top = top->presentedViewController();
  }
  return *top;
}

}  // namespace

AdViewController::AdViewController(std::shared_ptr<AdViewControllerPrivate> data) {
  data->supportedOrientations_ = kAdOrientationAny;
  // From here on the private data is reachable only through the table under this pointer; the
  // destructor removes the entry.
  AdPrivateUtilities::setPrivateObject(std::move(data), this);
  setModalTransitionStyle(ui::ModalTransitionStyle::CoverVertical);
}

AdViewController::~AdViewController() {
  // Drops the pending 0.6-second viewDidAppear so it never runs on a destroyed screen.
  RunLoop::main().cancelPreviousPerformRequests(this);
  // Balances the willPresentScreen given only to a first ad. It reads the field directly so that
  // no manager is created during destruction.
  if (toldWillPresent_ && firstAd_) {
    if (auto manager = private_()->delegateManager_) manager->didDismissScreen();
  }
  if (settingsToken_) AdNotificationCenter::defaultCenter().removeObserver(settingsToken_);
  AdPrivateUtilities::removePrivateObjectForKey(this);
}

std::shared_ptr<AdViewControllerPrivate> AdViewController::createPrivateData() {
  return std::make_shared<AdViewControllerPrivate>();
}

std::shared_ptr<AdViewControllerPrivate> AdViewController::private_() const {
  // Subclasses static-cast this to their own private type, which their createPrivateData supplied
  // to the constructor.
  return AdPrivateUtilities::privateObjectForKey<AdViewControllerPrivate>(this);
}

int AdViewController::orientationFromString(std::string_view text) {
  return flumora::orientationFromString(text);
}

int AdViewController::openScreenCount() { return openScreens(); }

void AdViewController::loadView() {
  ui::Rect area = ui::Application::shared().windowArea();
  auto root = std::make_shared<ui::View>(ui::Rect(0, 0, area.width(), area.height()));
  root->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
  root->setOpaque(true);
  root->setBackgroundColor(ui::Color::black());
  root->setClipsToBounds(true);
  setView(root);
}

void AdViewController::grantFirstLoadTo(AdWebViewDelegate* delegate) {
  // With a delegate the grant takes effect now; otherwise it waits in the flag for
  // handOverFirstLoad.
  if (delegate) {
    delegate->beginUserInitiatedLoad();
  } else {
    private_()->firstLoadIsUsers_ = true;
  }
}

void AdViewController::handOverFirstLoad(AdWebViewDelegate& delegate) {
  // std::exchange clears the flag as it reads it, so a grant is handed over at most once.
  if (std::exchange(private_()->firstLoadIsUsers_, false)) delegate.beginUserInitiatedLoad();
}

void AdViewController::observeSettingsOf(const std::shared_ptr<ui::WebView>& webView) {
  // Only one web view's "settings" are observed at a time; a new call replaces the old observer.
  if (settingsToken_) AdNotificationCenter::defaultCenter().removeObserver(settingsToken_);
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  settingsToken_ = AdNotificationCenter::defaultCenter().addObserver(
      this, "settings", webView, [weak](const Notification& n) {
        if (auto self = std::dynamic_pointer_cast<AdViewController>(weak.lock())) {
          self->settingsChanged(n);
        }
      });
}

void AdViewController::settingsChanged(const Notification& notification) {
  // For example, "portrait" gives 2; an unknown word gives 0, which setSupportedOrientations
  // ignores.
  setSupportedOrientations(
      orientationFromString(notification.userInfo.get(kAdSupportedOrientationsKey).str()));
}

std::shared_ptr<AdDelegateManager> AdViewController::delegateManager() const {
  auto data = private_();
  // The manager is created lazily on first request and stored in the shared private data.
  if (!data->delegateManager_) data->delegateManager_ = AdDelegateManager::create();
  return data->delegateManager_;
}

void AdViewController::setDelegateManager(std::shared_ptr<AdDelegateManager> manager) {
  private_()->delegateManager_ = std::move(manager);
}

void AdViewController::setSupportedOrientations(int code) {
  // 0 means "no setting", so a message with an unknown word keeps the current orientations.
  if (code != kAdOrientationNone) private_()->supportedOrientations_ = code;
}

void AdViewController::applyOptions(const AdScreenOptions& options) {
  setSupportedOrientations(options.supportedOrientations);
  setOpeningWebView(options.openingWebView);
  // A null manager in the options keeps whatever manager is already set.
  if (options.delegateManager) setDelegateManager(options.delegateManager);
}

bool AdViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) {
  // Portrait allows upright and upside-down, and landscape allows either landscape side; any other
  // code, including 1, allows every orientation.
  switch (supportedOrientations()) {
    case kAdOrientationPortrait:
      return orientation == InterfaceOrientation::Portrait ||
             orientation == InterfaceOrientation::PortraitUpsideDown;
    case kAdOrientationLandscape:
      return isLandscape(orientation);
    default:
      return true;
  }
}

bool AdViewController::isFirstAdViewController() const {
  // A child screen counts as first when its parent is not an ad screen; a screen with no parent
  // uses the answer decided at presentation.
  if (auto* parent = parentViewController()) {
    return dynamic_cast<AdViewController*>(parent) == nullptr;
  }
  return firstAd_;
}

void AdViewController::postFullScreenNotification(std::string_view name) {
  // The screen itself as sender: an observer can tell screens apart safely.
  NotificationCenter::defaultCenter().postNotificationName(
      name, std::static_pointer_cast<AdViewController>(shared_from_this()));
}

void AdViewController::presentFromViewController(ui::ViewController* presenter) {
  if (!presenter) {
    logLine("<Ads> No UIViewController supplied to the ad.  Cannot continue.");
    return;
  }
  // self_ marks a current presentation and relinquished_ a finished or failed one, so each screen
  // is presented at most once.
  if (self_ || relinquished_) return;  // a screen is presented once
  ui::ViewController& over = topmostScreenAbove(*presenter);
  auto data = private_();
  // Touches stay off until viewDidAppear turns them on; viewDidAppear treats enabled touches as
  // "already appeared".
  view()->setUserInteractionEnabled(false);
  // The self-reference keeps the screen alive while presented, whoever else holds it.
  self_ = std::static_pointer_cast<AdViewController>(shared_from_this());
  ++openScreens();
  postFullScreenNotification(AdViewControllerWillPresentFullScreen);
  // The host is told and the application state is saved only when the screen underneath is not an
  // ad screen; nested ad screens leave both alone.
  firstAd_ = dynamic_cast<AdViewController*>(&over) == nullptr;
  if (!firstAd_) {
    data->interactingWithParent_ = false;
  } else {
    data->interactingWithParent_ = true;
    toldWillPresent_ = true;
    delegateManager()->willPresentScreen();
    ui::Application& app = ui::Application::shared();
    // Saved so that restoreParentState can put back exactly what was there.
    data->statusBarWasHidden_ = app.isStatusBarHidden();
    if (!data->statusBarWasHidden_ &&
        modalPresentationStyle() == ui::ModalPresentationStyle::FullScreen) {
      // The status bar is hidden only for a full-screen presentation and only if it was showing.
      app.setStatusBarHidden(true, false);
    }
    // The idle timer is held off while the screen is up; the host's own setting is kept for
    // restoring.
    data->publisherIdleTimerDisabled_ = app.isIdleTimerDisabled();
    app.setIdleTimerDisabled(true);
  }
  presentSelfFrom(over);
}

void AdViewController::presentSelfFrom(ui::ViewController& presenter) {
  presenter.presentModalViewController(shared_from_this(), true);
  // The platform refused if this screen's presenter is not `presenter` afterwards.
  if (presentingViewController() != &presenter) {
    undoPresentation();
    return;
  }
  ui::Window* key = ui::Application::shared().keyWindow();
  // The 0.6-second fallback is cancelled by relinquishScreen and by the destructor; if the real
  // appearance comes first, the fallback call returns early because touches are already on.
  if (!key || !key->rootViewController()) {
    // Without a window the platform never reports the appearance.
    RunLoop::main().performAfterDelay(
        0.6, [this] { viewDidAppear(false); }, this, "viewDidAppear");
  }
}

void AdViewController::undoPresentation() {
  logLine("<Ads> The ad screen could not be presented.");
  relinquished_ = true;
  if (firstAd_) restoreParentState();
  --openScreens();
  postFullScreenNotification(AdViewControllerDidRelinquishFullScreen);
  // The self-reference is released at the end of the run-loop pass, not here, so the screen
  // outlives the calls still on the stack.
  RunLoop::main().keepUntilEndOfPass(std::move(self_));
}

// Gives the screen underneath back what the presentation took from it.
void AdViewController::restoreParentState() {
  auto data = private_();
  data->interactingWithParent_ = true;
  // Tells the host the screen is going before the status bar and idle timer are put back.
  delegateManager()->willDismissScreen();
  ui::Application& app = ui::Application::shared();
  if (!data->statusBarWasHidden_ &&
      modalPresentationStyle() == ui::ModalPresentationStyle::FullScreen) {
    // Shown again only under the same condition that hid it at presentation.
    app.setStatusBarHidden(false, false);
  }
  app.setIdleTimerDisabled(data->publisherIdleTimerDisabled_);
}

void AdViewController::relinquishScreen() {
  // "Done" and a page's "close" can arrive together; the second must not
  // dismiss the screen underneath.
  if (!self_ || relinquished_) return;
  relinquished_ = true;
  // A screen leaving before it appeared must not get the fallback viewDidAppear.
  RunLoop::main().cancelPreviousPerformRequests(this, "viewDidAppear");
  // An ad screen presented over this one leaves first, with its own bookkeeping.
  if (auto* above = dynamic_cast<AdViewController*>(presentedViewController())) {
    // The screen above runs its own count, notification and dismissal before this one.
    above->relinquishScreen();
  }
  view()->setUserInteractionEnabled(false);
  std::shared_ptr<AdViewController> keep = std::move(self_);
  // Kept to the end of the pass so that the dismissal and notification below run on a live screen
  // even if self_ was its last owner.
  RunLoop::main().keepUntilEndOfPass(keep);
  ui::ViewController* presenter = presentingViewController();
  if (firstAd_) {
    restoreParentState();
  } else {
    private_()->interactingWithParent_ = false;
  }
  // Dismiss only while the presenter still presents this screen.
  if (presenter && presenter->presentedViewController() == this) {
    presenter->dismissModalViewControllerAnimated(true);
  }
  --openScreens();
  postFullScreenNotification(AdViewControllerDidRelinquishFullScreen);
}

std::function<void()> AdViewController::relinquishAction() {
  // A weak capture, so a button holding the action never keeps the screen alive.
  return [weak = weak_from_this()] {
    if (auto self = std::dynamic_pointer_cast<AdViewController>(weak.lock())) {
      self->relinquishScreen();
    }
  };
}

void AdViewController::viewDidAppear(bool animated) {
  // A second call after the screen appeared, or any call after relinquishing, does nothing.
  if (view()->isUserInteractionEnabled() || relinquished_) return;
  ui::ViewController::viewDidAppear(animated);
  view()->setUserInteractionEnabled(true);
  // Once a first ad is up, it no longer interacts with the screen underneath.
  if (isFirstAdViewController()) private_()->interactingWithParent_ = false;
}

void AdViewController::endScreenTimings() {
  auto& statistics = AdStatistics::sharedStatistics();
  statistics.endTimingNamed("plpd");
  statistics.endTimingNamed("pcl");
}

void AdViewController::viewDidDisappear(bool animated) {
  ui::ViewController::viewDidDisappear(animated);
  endScreenTimings();
  auto data = private_();
  // Only a first ad still marked as interacting reports, and clearing the flag makes it report
  // once.
  if (firstAd_ && data->interactingWithParent_) {
    data->interactingWithParent_ = false;
    if (data->appClosing_) delegateManager()->willLeaveApplication();
  }
}

}  // namespace flumora
