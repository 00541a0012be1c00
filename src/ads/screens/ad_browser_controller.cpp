/*
 * Runs a full-screen in-app browser: a web view above a toolbar with back, forward, reload (or a
 * spinner), open-in-browser and done buttons. All state lives in AdBrowserControllerPrivate and is
 * reached through vars(). The web view, its delegate and the toolbar are built lazily on the first
 * viewWillAppear. load() called before then stores the URL and referrer, and they are replayed
 * once the view exists. An observer closes the screen when the app returns to the foreground
 * before any page has loaded.
 */
#include "ads/screens/ad_browser_controller.h"

#include <algorithm>
#include <cctype>

#include "ads/foundation/ad_identifier_utilities.h"
#include "ads/foundation/ad_statistics.h"
#include "ads/foundation/ad_web_view.h"
#include "ads/messages/ad_opener.h"
#include "ads/messages/ad_web_view_delegate_browser.h"
#include "ads/screens/ad_intrinsic_images.h"
#include "platform/core/device.h"
#include "platform/core/run_loop.h"
#include "platform/net/url_request.h"
#include "platform/ui/application.h"

namespace flumora {

namespace {

// Each char is cast to unsigned char because std::tolower on a negative char value is undefined.
std::string lowercase(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Matches exact lowercase text only; callers lowercase the scheme first.
bool isWebScheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

}  // namespace

// The delegate is detached before the view is emptied, so the blank load reports to no delegate.
AdBrowserControllerPrivate::~AdBrowserControllerPrivate() {
  if (webView_) {
    webView_->setDelegate(nullptr);
    webView_->loadHTMLString("", "");
  }
}

// The closure captures this; the destructor removes the observer through foregroundToken_.
AdBrowserController::AdBrowserController() : AdViewController(createPrivateData()) {
  foregroundToken_ = NotificationCenter::defaultCenter().addObserver(
      this, std::string(UIApplicationWillEnterForegroundNotification), nullptr,
      [this](const Notification&) { appDidEnterForeground(); });
}

AdBrowserController::~AdBrowserController() {
  NotificationCenter::defaultCenter().removeObserver(foregroundToken_);
}

std::shared_ptr<AdViewControllerPrivate> AdBrowserController::createPrivateData() {
  return std::make_shared<AdBrowserControllerPrivate>();
}

// The static cast relies on the private data having been made by createPrivateData, which always
// makes an AdBrowserControllerPrivate.
std::shared_ptr<AdBrowserControllerPrivate> AdBrowserController::vars() const {
  return std::static_pointer_cast<AdBrowserControllerPrivate>(private_());
}

std::shared_ptr<AdWebView> AdBrowserController::webView() const { return vars()->webView_; }
std::shared_ptr<ui::Toolbar> AdBrowserController::toolbar() const { return vars()->toolbar_; }

// Null until viewWillAppear has built the delegate.
AdWebViewDelegate* AdBrowserController::webViewDelegate() { return vars()->webViewDelegate_.get(); }

void AdBrowserController::loadView() {
  AdViewController::loadView();
  view()->setBackgroundColor(ui::Color::white());
}

// The closure holds only a weak reference, so a toolbar button stored in the private data does not
// keep the controller alive; once the controller is gone, a press does nothing.
std::function<void()> AdBrowserController::onSelf(void (AdBrowserController::*fn)()) {
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  return [weak, fn] {
    if (auto self = std::dynamic_pointer_cast<AdBrowserController>(weak.lock())) {
      ((*self).*fn)();
    }
  };
}

std::optional<std::string> AdBrowserController::refererFor(const std::optional<Url>& referringURL,
                                                           const Url& target) {
  if (!referringURL || referringURL->host().empty()) return std::nullopt;
  std::string scheme = lowercase(referringURL->scheme());
  if (!isWebScheme(scheme)) return std::nullopt;
  if (scheme == "https" && lowercase(target.scheme()) != "https") return std::nullopt;
  std::string host = lowercase(referringURL->host());
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  std::string origin = scheme + "://" + host;
  if (referringURL->port()) origin += ":" + std::to_string(*referringURL->port());
  return origin + "/";
}

// Passes the delegate as it currently is, which is null before the view has been built.
void AdBrowserController::grantFirstLoadToUser() { grantFirstLoadTo(webViewDelegate()); }

// Before the view exists only the latest URL is kept; a second early call overwrites the first.
void AdBrowserController::load(const Url& url, const std::optional<Url>& referringURL) {
  auto data = vars();
  if (data->webView_) {
    startLoad(url, referringURL);
  } else {
    data->urlToLoad_ = url;
    data->referringURLToLoad_ = referringURL;
  }
}

// webView_ is dereferenced without a check, so callers must call this only after it has been
// built.
void AdBrowserController::startLoad(const Url& url, const std::optional<Url>& referringURL) {
  net::UrlRequest request(url);
  if (auto referer = refererFor(referringURL, url)) {
    request.setValueForHttpHeaderField(*referer, "Referer");
  }
  vars()->webView_->loadRequest(request);
}

// Builds everything on the first appearance only; later appearances return at the next check. The
// toolbar is 30 high on a phone in landscape and 44 otherwise. Example: phone portrait bounds
// 320x480 give a web view of 320x436 and a bar at y 436. Only on a phone does the web view get a
// flexible bottom margin and the bar a flexible height.
void AdBrowserController::viewWillAppear(bool animated) {
  AdViewController::viewWillAppear(animated);
  auto data = vars();
  if (data->webView_) return;
  ui::Rect bounds = view()->bounds();
  bool tablet = Device::shared().idiom() == InterfaceIdiom::Tablet;
  double toolbarHeight =
      !tablet && AdIdentifierUtilities::sharedInstance().isOrientationLandscape() ? 30 : 44;
  unsigned webMask = ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight;
  unsigned barMask = ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleTopMargin |
                     ui::AutoresizingFlexibleBottomMargin;
  if (!tablet) {
    webMask |= ui::AutoresizingFlexibleBottomMargin;
    barMask |= ui::AutoresizingFlexibleHeight;
  }

  data->webView_ =
      std::make_shared<AdWebView>(ui::Rect(0, 0, bounds.width(), bounds.height() - toolbarHeight));
  data->webView_->setAutoresizingMask(webMask);
  data->webView_->setDataDetectorTypes(ui::DataDetectorAll);
  // A landing page that sets no background of its own is read on white, as
  // in any browser; the ad web view is otherwise clear.
  data->webView_->setBackgroundColor(ui::Color::white());
  view()->addSubview(data->webView_);

  // The delegate is linked before the stored load starts below, so that load's callbacks reach it.
  data->webViewDelegate_ = std::make_shared<AdBrowserWebViewDelegate>(this);
  data->webViewDelegate_->setViewController(this);
  data->webViewDelegate_->setOpeningWebView(openingWebView());
  data->webView_->setDelegate(data->webViewDelegate_.get());
  handOverFirstLoad(*data->webViewDelegate_);
  observeSettingsOf(data->webView_);

  // The pending URL is copied out and cleared before the load starts, so it is replayed only once.
  if (data->urlToLoad_) {
    Url url = *data->urlToLoad_;
    std::optional<Url> referrer = data->referringURLToLoad_;
    data->urlToLoad_.reset();
    data->referringURLToLoad_.reset();
    startLoad(url, referrer);
  }

  // The toolbar is made after the load has started; refreshToolbar returns early while toolbar_ is
  // null, so toolbar updates during that time are skipped until the call at the end.
  data->toolbar_ = std::make_shared<ui::Toolbar>(
      ui::Rect(0, bounds.height() - toolbarHeight, bounds.width(), toolbarHeight));
  data->toolbar_->setAutoresizingMask(barMask);
  data->toolbar_->setBarStyle(ui::BarStyle::Black);
  data->toolbar_->setTintColor(ui::Color::black());
  view()->addSubview(data->toolbar_);
  createToolbarButtons();
  refreshToolbar();
}

ui::BarButtonItemPtr AdBrowserController::buttonWithImage(ui::ImagePtr image,
                                                          const std::string& name, double width,
                                                          bool enabled,
                                                          std::function<void()> action) {
  auto item = ui::BarButtonItem::withImage(std::move(image), ui::BarButtonItemStyle::Plain,
                                           std::move(action));
  item->setWidth(width);
  item->setEnabled(enabled);
  item->setAccessibilityLabel(name);
  return item;
}

// Back, forward and open-in-browser start disabled, and refreshToolbar then sets their real state.
// A width of 0 leaves the Done button at its system width.
void AdBrowserController::createToolbarButtons() {
  auto data = vars();
  data->backButton_ = buttonWithImage(AdIntrinsicImages::browserBackButton(), "Back", 27, false,
                                      onSelf(&AdBrowserController::back));
  data->forwardButton_ = buttonWithImage(AdIntrinsicImages::browserForwardButton(), "Forward", 27,
                                         false, onSelf(&AdBrowserController::forward));

  data->spinner_ = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::White);
  data->spinner_->setFrame(ui::Rect(0, 0, 20, 20));
  data->spinnerContainingButton_ = ui::BarButtonItem::withCustomView(data->spinner_);
  data->spinnerContainingButton_->setWidth(20);
  data->spinnerContainingButton_->setAccessibilityLabel("Spinner");

  auto system = [](ui::SystemItem kind, const char* name, double width, bool enabled,
                   std::function<void()> action) {
    auto item = ui::BarButtonItem::withSystemItem(kind, std::move(action));
    if (width > 0) item->setWidth(width);
    item->setEnabled(enabled);
    item->setAccessibilityLabel(name);
    return item;
  };
  data->reloadButton_ =
      system(ui::SystemItem::Refresh, "Reload", 27, true, onSelf(&AdBrowserController::reload));
  data->browserButton_ = system(ui::SystemItem::Action, "View in Browser", 27, false,
                                onSelf(&AdBrowserController::openInBrowser));
  data->doneButton_ = system(ui::SystemItem::Done, "Done", 0, true, relinquishAction());
  data->doneButton_->setStyle(ui::BarButtonItemStyle::Done);
  data->flexibleSpaceButton_ = ui::BarButtonItem::withSystemItem(ui::SystemItem::FlexibleSpace, {});
}

// Rebuilds the item list on each call: the reload slot shows the spinner while loading, and
// open-in-browser is disabled until loading stops. One flexible-space item fills every gap.
void AdBrowserController::refreshToolbar() {
  auto data = vars();
  if (!data->webView_ || !data->toolbar_) return;
  ui::WebView& web = *data->webView_;
  data->backButton_->setEnabled(web.canGoBack());
  data->forwardButton_->setEnabled(web.canGoForward());
  bool loading = web.isLoading();
  if (loading) {
    data->spinner_->startAnimating();
  } else {
    data->spinner_->stopAnimating();
  }
  data->browserButton_->setEnabled(!loading);
  const auto& space = data->flexibleSpaceButton_;
  data->toolbar_->setItems({data->backButton_, space, data->forwardButton_, space,
                            loading ? data->spinnerContainingButton_ : data->reloadButton_, space,
                            data->browserButton_, space, data->doneButton_});
}

void AdBrowserController::back() {
  if (auto web = webView(); web && web->canGoBack()) web->goBack();
}

void AdBrowserController::forward() {
  if (auto web = webView(); web && web->canGoForward()) web->goForward();
}

void AdBrowserController::reload() {
  if (auto web = webView()) web->reload();
}

void AdBrowserController::stop() {
  if (auto web = webView()) web->stopLoading();
}

void AdBrowserController::openInBrowser() {
  auto web = webView();
  if (!web) return;
  // A press of the button: the user's own choice to leave.
  std::optional<Url> url = web->request().url();
  // The desktop gets web pages only: another scheme would start some other program.
  if (!url || !isWebScheme(lowercase(url->scheme()))) return;
  auto data = vars();
  // The opener is stored in the private data, which keeps it alive after this call returns.
  data->breakOutOpener_ = std::make_shared<AdOpener>();
  data->breakOutOpener_->setDelegateManager(delegateManager());
  data->breakOutOpener_->openApp(*url, true);
  AdStatistics::sharedStatistics().setBreakOutToBrowser();
}

// Closes the screen if no page has loaded yet, including when the delegate was never built; the
// close is deferred to a later turn of the main run loop.
void AdBrowserController::appDidEnterForeground() {
  auto data = vars();
  if (data->webViewDelegate_ && data->webViewDelegate_->hasLoadedAtLeastOnce()) return;
  RunLoop::main().performDeferred(relinquishAction(), this, "relinquishScreen");
}

// After the base rotation handling, passes the new interface orientation to the page.
void AdBrowserController::didRotateFromInterfaceOrientation(InterfaceOrientation from) {
  AdViewController::didRotateFromInterfaceOrientation(from);
  if (auto web = webView())
    AdWebViewDelegate::notifyWebViewOfOrientationChange(*web, interfaceOrientation());
}

}  // namespace flumora
