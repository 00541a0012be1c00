/*
 * Shows a web app full-screen: a white web view with a close button and a loading spinner, all
 * built once in the first viewWillAppear. A URL or HTML given before then is queued in the private
 * data and loaded once the web view and its delegate exist. The delegate takes the private data
 * and the first-load grant, "settings" are observed from this web view only, and the page is told
 * of showing, hiding and rotation as the screen goes through them.
 */
#include "ads/screens/ad_web_app_view_controller.h"

#include "ads/foundation/ad_notification_center.h"
#include "ads/foundation/ad_web_view.h"
#include "ads/messages/ad_web_view_delegate_web_app.h"
#include "ads/screens/ad_intrinsic_images.h"
#include "platform/net/url_request.h"
#include "platform/ui/controls.h"

namespace flumora {

AdWebAppViewControllerPrivate::~AdWebAppViewControllerPrivate() {
  // Both exist only once the screen has appeared; the delegate is then released together with its
  // web view.
  if (webViewDelegate_ && webView_) webViewDelegate_->releaseWithWebView(webView_);
}

ui::WebView* AdWebAppViewControllerPrivate::webAppWebView() { return webView_.get(); }

void AdWebAppViewControllerPrivate::removeLoadingSpinner() {
  // A second call finds no spinner and does nothing.
  if (!loadingSpinner_) return;
  loadingSpinner_->removeFromSuperview();
  loadingSpinner_.reset();
}

AdWebAppViewController::AdWebAppViewController() : AdViewController(createPrivateData()) {
  // Made here but added to the view only in viewWillAppear, and only if removeLoadingSpinner has
  // not dropped it by then.
  vars()->loadingSpinner_ =
      std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::White);
}

std::shared_ptr<AdViewControllerPrivate> AdWebAppViewController::createPrivateData() {
  return std::make_shared<AdWebAppViewControllerPrivate>();
}

std::shared_ptr<AdWebAppViewControllerPrivate> AdWebAppViewController::vars() const {
  return std::static_pointer_cast<AdWebAppViewControllerPrivate>(private_());
}

std::shared_ptr<AdWebView> AdWebAppViewController::webView() const { return vars()->webView_; }

AdWebViewDelegate* AdWebAppViewController::webViewDelegate() {
  return vars()->webViewDelegate_.get();
}

void AdWebAppViewController::grantFirstLoadToUser() { grantFirstLoadTo(webViewDelegate()); }

void AdWebAppViewController::load(const Url& url) {
  auto data = vars();
  if (data->webView_) {
    data->webView_->loadRequest(net::UrlRequest(url));
  } else {
    // Before the web view exists only the latest URL is kept; a later call replaces it.
    data->urlToLoad_ = url;
  }
}

void AdWebAppViewController::loadHTML(const std::string& html, const std::optional<Url>& baseURL) {
  auto data = vars();
  if (data->webView_) {
    data->webView_->loadHTMLString(html, baseURL ? baseURL->absoluteString() : "");
  } else {
    // The queued HTML and its base URL are kept and replayed together.
    data->htmlToLoad_ = html;
    data->htmlBaseURLToLoad_ = baseURL;
  }
}

void AdWebAppViewController::viewWillAppear(bool animated) {
  AdViewController::viewWillAppear(animated);
  auto data = vars();
  // Built once; later appearances stop here.
  if (data->webView_) return;
  ui::Rect bounds = view()->bounds();
  data->webView_ = std::make_shared<AdWebView>(bounds);
  // A page that sets no background is read on white, not on the screen's black.
  data->webView_->setBackgroundColor(ui::Color::white());
  view()->addSubview(data->webView_);

  // The delegate is owned by the private data and gets a pointer back to it.
  data->webViewDelegate_ = std::make_shared<AdWebAppWebViewDelegate>(data.get());
  data->webViewDelegate_->setViewController(this);
  data->webViewDelegate_->setOpeningWebView(openingWebView());
  data->webViewDelegate_->opener().setAdController(data->adController_);
  data->webView_->setDelegate(data->webViewDelegate_.get());
  // Handed over before any load, so the queued first load counts as the user's.
  handOverFirstLoad(*data->webViewDelegate_);
  observeSettingsOf(data->webView_);

  // A queued URL is taken before queued HTML; each is cleared before loading, and because the web
  // view now exists, load and loadHTML load directly instead of queueing again.
  if (data->urlToLoad_) {
    Url url = *data->urlToLoad_;
    data->urlToLoad_.reset();
    load(url);
  } else if (data->htmlToLoad_) {
    std::string html = *data->htmlToLoad_;
    std::optional<Url> base = data->htmlBaseURLToLoad_;
    data->htmlToLoad_.reset();
    data->htmlBaseURLToLoad_.reset();
    loadHTML(html, base);
  }

  // The screen's only control: a finger's target of 44 points, its glyph
  // drawn 30 points wide (the cross itself about 24) in the middle.
  constexpr double kCloseTarget = 44, kCloseGlyph = 30;
  data->closeButton_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
  data->closeButton_->setShowsTouchWhenHighlighted(true);
  data->closeButton_->setEnabled(true);
  data->closeButton_->setFrame(ui::Rect(0, 0, kCloseTarget, kCloseTarget));
  auto glyph = std::make_shared<ui::ImageView>(AdIntrinsicImages::closeButton());
  // The glyph is centred in the target: (44 - 30) / 2 = 7, so it sits at (7, 7, 30, 30).
  glyph->setFrame(ui::Rect((kCloseTarget - kCloseGlyph) / 2, (kCloseTarget - kCloseGlyph) / 2,
                           kCloseGlyph, kCloseGlyph));
  glyph->setContentMode(ui::ContentMode::ScaleAspectFit);
  glyph->setUserInteractionEnabled(false);
  data->closeButton_->addSubview(glyph);
  // Touch-up inside dismisses the screen through the weak relinquish action.
  data->closeButton_->addTarget(relinquishAction(), ui::ControlEventTouchUpInside);
  view()->addSubview(data->closeButton_);

  if (auto& spinner = data->loadingSpinner_) {
    // Centred: the spinner's middle on the screen's middle.
    spinner->setFrame(ui::Rect(bounds.width() / 2 - 10, bounds.height() / 2 - 10, 20, 20));
    spinner->setAutoresizingMask(
        ui::AutoresizingFlexibleLeftMargin | ui::AutoresizingFlexibleRightMargin |
        ui::AutoresizingFlexibleTopMargin | ui::AutoresizingFlexibleBottomMargin);
    spinner->startAnimating();
    view()->addSubview(spinner);
  }
}

void AdWebAppViewController::viewDidAppear(bool animated) {
  AdViewController::viewDidAppear(animated);
  // The page's show event is marked pending only after the screen has appeared.
  if (auto& delegate = vars()->webViewDelegate_) delegate->setPendingOnShow(true);
}

void AdWebAppViewController::viewDidDisappear(bool animated) {
  // The timings are ended and the page is told "onhide" before the base class's disappearance
  // bookkeeping.
  endScreenTimings();
  if (auto web = webView())
    AdNotificationCenter::defaultCenter().postJSNotification("onhide", std::nullopt, *web);
  AdViewController::viewDidDisappear(animated);
}

void AdWebAppViewController::didRotateFromInterfaceOrientation(InterfaceOrientation from) {
  AdViewController::didRotateFromInterfaceOrientation(from);
  // The page hears the new orientation after the base class has handled the rotation.
  if (auto web = webView())
    AdWebViewDelegate::notifyWebViewOfOrientationChange(*web, interfaceOrientation());
}

}  // namespace flumora
