/*
 * Implements SNDialog, a bordered popup that loads a service page in a web view and reports the
 * outcome to a delegate. show loads the URL built from the server URL and params, sizes the dialog
 * to the application frame, and lays out the title bar, icon, close button and web view. It then
 * adds itself over the host window with a modal backdrop, animates in with two bounces, and starts
 * watching orientation and keyboard notifications. shouldStartLoad intercepts navigations to the
 * redirect scheme and turns them into success, cancel or error. Each outcome notifies the delegate
 * and then dismiss fades the dialog out, unhooks the observers and removes the views.
 */
#include "social/sn_dialog.h"

#include <cmath>
#include <cstdlib>

#include "platform/core/url.h"
#include "platform/ui/application.h"
#include "platform/ui/image.h"
#include "platform/ui/window.h"
#include "social/sn_contract.h"

namespace flumora::social {
namespace {

// Searched anywhere in the redirect URL, whether the value sits in the query or the fragment.
constexpr std::string_view kErrorCodeNeedle = "error_code=";
constexpr std::string_view kErrorMsgNeedle = "error_msg=";
constexpr std::string_view kTitleScript = "document.title";
// Run after each load and on rotation so the page can lay itself out for landscape; the portrait
// script undoes it.
constexpr std::string_view kLandscapeScript = "document.body.setAttribute('orientation', 90);";
constexpr std::string_view kPortraitScript = "document.body.removeAttribute('orientation');";

// The leading decimal integer of a text, 0 when there is none.
long integerOf(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

// Strings go as they are, numbers and booleans as their number text, and any other value as its
// description.
std::string paramText(const Value& v) {
  if (v.isString()) return std::string(v.str());
  if (v.isNumber() || v.isBool()) return v.numberText();
  return v.description();
}

void setColor(cairo_t* cr, const ui::Color& c) {
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
}

// Uses the key window, or else the first window. When there are no windows the result is null, and
// show then adds the dialog nowhere.
ui::Window* hostWindow() {
  auto& app = ui::Application::shared();
  if (app.keyWindow()) return app.keyWindow();
  return app.windows().empty() ? nullptr : app.windows().front();
}

}  // namespace

bool SNIsDeviceTablet() { return Device::shared().idiom() == InterfaceIdiom::Tablet; }

// Only these three web-view callbacks are declared, so the start and process-end reports use the
// defaults.
SNDialog::SNDialog()
    : ui::WebViewDelegate({ui::WebViewCallback::ShouldStartLoad, ui::WebViewCallback::DidFinishLoad,
                           ui::WebViewCallback::DidFailLoad}) {
  setBackgroundColor(ui::Color::clear());
  setOpaque(false);
  setAutoresizesSubviews(true);
  setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
  // Redraw mode makes drawRect run again after a resize instead of stretching the old drawing.
  setContentMode(ui::ContentMode::Redraw);

  iconView_ = std::make_shared<ui::ImageView>(ui::Image::named(kIconImage));
  addSubview(iconView_);

  closeButton_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
  closeButton_->setImage(ui::Image::named(kCloseImage));
  closeButton_->setTitleColor(ui::Color{167.0 / 255, 184.0 / 255, 216.0 / 255, 1});
  closeButton_->setTitleColor(ui::Color::white(), ui::ControlState::Highlighted);
  closeButton_->setFont(ui::Font::boldSystem(12));
  closeButton_->setShowsTouchWhenHighlighted(true);
  closeButton_->setAutoresizingMask(ui::AutoresizingFlexibleLeftMargin |
                                    ui::AutoresizingFlexibleBottomMargin);
  // The button lives inside the dialog, so the dialog outlives its action.
  closeButton_->addTarget([this] { cancel(); }, ui::ControlEventTouchUpInside);
  addSubview(closeButton_);

  titleLabel_ = std::make_shared<ui::Label>();
  titleLabel_->setText(std::string(kInitialTitle));
  titleLabel_->setBackgroundColor(ui::Color::clear());
  titleLabel_->setTextColor(ui::Color::white());
  titleLabel_->setFont(ui::Font::boldSystem(SNIsDeviceTablet() ? 18 : 14));
  titleLabel_->setAutoresizingMask(ui::AutoresizingFlexibleRightMargin |
                                   ui::AutoresizingFlexibleBottomMargin);
  addSubview(titleLabel_);

  // The 480x480 frame is temporary; show sets the real one.
  webView_ = std::make_shared<ui::WebView>(ui::Rect(kPadding, kPadding, 480, 480));
  webView_->setDelegate(this);
  webView_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
  addSubview(webView_);

  spinner_ = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::WhiteLarge);
  spinner_->setAutoresizingMask(
      ui::AutoresizingFlexibleTopMargin | ui::AutoresizingFlexibleRightMargin |
      ui::AutoresizingFlexibleBottomMargin | ui::AutoresizingFlexibleLeftMargin);
  addSubview(spinner_);

  // The backdrop is only framed and added to a window in show.
  modalBackgroundView_ = std::make_shared<ui::View>();
}

SNDialog::~SNDialog() {
  // The web view is shared and may outlive the dialog, so its pointer to this delegate is cleared
  // first.
  webView_->setDelegate(nullptr);
  removeObservers();
}

// The dialog must be owned by a shared_ptr, because show calls shared_from_this and the animation
// callbacks use weak_from_this.
std::shared_ptr<SNDialog> SNDialog::initWithURL(std::string serverURL, Dictionary params,
                                                std::weak_ptr<SNDialogDelegate> delegate) {
  auto d = std::make_shared<SNDialog>();
  d->serverURL_ = std::move(serverURL);
  d->params_ = std::move(params);
  d->delegate_ = std::move(delegate);
  return d;
}

std::string SNDialog::title() const { return titleLabel_->text(); }
void SNDialog::setTitle(std::string title) { titleLabel_->setText(std::move(title)); }

// ---------------------------------------------------------------- loading

void SNDialog::load() { loadURL(serverURL_, params_); }

// loadingURL_ keeps the exact URL so that shouldStartLoad lets this load through.
void SNDialog::loadURL(const std::string& url, const Dictionary& params) {
  loadingURL_ = generateURL(url, params);
  webView_->loadRequest(net::UrlRequest::withURL(*loadingURL_));
}

std::string SNDialog::generateURL(const std::string& baseURL, const Dictionary& params) {
  if (params.empty()) return baseURL;
  std::string pairs;
  for (const Dictionary::Entry& e : params) {
    if (!pairs.empty()) pairs += '&';
    pairs += std::string(e.key.str()) + "=" + escapeQueryValue(paramText(e.value));
  }
  return baseURL + "?" + pairs;
}

std::optional<std::string> SNDialog::getStringFromUrl(std::string_view url,
                                                      std::string_view needle) {
  size_t at = url.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = url.substr(at + needle.size());
  return unescapeUtf8(rest.substr(0, rest.find('&')));
}

// ---------------------------------------------------------------- layout

ui::AffineTransform SNDialog::transformForOrientation() const {
  // The windows of this platform take the shape of the interface orientation
  // themselves (a landscape window is wider than tall, laid out upright), so
  // the dialog needs no rotation of its own to stand upright in it.
  return ui::AffineTransform::identity();
}

bool SNDialog::shouldRotateToOrientation(InterfaceOrientation o) const {
  // The orientation already laid out gives false, so a repeated notice does nothing. Any other of
  // the four interface orientations gives true.
  if (o == orientation_) return false;
  return o == InterfaceOrientation::Portrait || o == InterfaceOrientation::PortraitUpsideDown ||
         o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
}

// With transform true, the transform is reset to identity first so setFrame works on an unscaled
// view, and it is put back at the end.
void SNDialog::sizeToFitOrientation(bool transform) {
  if (transform) setTransform(ui::AffineTransform::identity());
  auto& app = ui::Application::shared();
  ui::Rect frame = app.applicationFrame();
  ui::Point center{frame.x() + std::ceil(frame.width() / 2),
                   frame.y() + std::ceil(frame.height() / 2)};
  // Size is the scaled frame floored, minus padding on both sides; for a width of 320 at scale s,
  // the width is floor(320s) − 2·kPadding.
  double scale = SNIsDeviceTablet() ? kTabletScale : kPhoneScale;
  double width = std::floor(scale * frame.width()) - kPadding * 2;
  double height = std::floor(scale * frame.height()) - kPadding * 2;
  // orientation_ records the orientation that was laid out; rotation and keyboard handling read
  // it.
  orientation_ = app.statusBarOrientation();
  if (isLandscape(orientation_)) {
    // The screen area comes in portrait coordinates; the window is landscape.
    center = {center.y, center.x};
    // Width and height swap with the centre, so a 320x460 area gives a dialog whose width comes
    // from 460.
    setFrame(ui::Rect(kPadding, kPadding, height, width));
  } else {
    setFrame(ui::Rect(kPadding, kPadding, width, height));
  }
  setCenter(center);
  if (transform) setTransform(transformForOrientation());
}

void SNDialog::updateWebOrientation() {
  bool landscape = isLandscape(ui::Application::shared().statusBarOrientation());
  // No completion is passed; the script simply runs later.
  webView_->evaluateScript(std::string(landscape ? kLandscapeScript : kPortraitScript));
}

// ---------------------------------------------------------------- showing

void SNDialog::show() {
  // The load starts before layout, so the page loads while the dialog animates in.
  load();
  sizeToFitOrientation(false);

  double dialogWidth = bounds().width();
  double dialogHeight = bounds().height();
  // The inner width leaves the border plus a one-pixel line on each side.
  double innerWidth = dialogWidth - (kBorderWidth + 1) * 2;
  iconView_->sizeToFit();
  titleLabel_->sizeToFit();
  closeButton_->sizeToFit();
  double titleH = titleLabel_->frame().height();
  double iconW = iconView_->frame().width();
  double iconH = iconView_->frame().height();

  // The title sits right of the icon, with a margin on each side of the icon. Its width also
  // leaves titleH of room for the close button.
  titleLabel_->setFrame(ui::Rect(kBorderWidth + kTitleMarginX + iconW + kTitleMarginX, kBorderWidth,
                                 innerWidth - (titleH + iconW + kTitleMarginX * 2),
                                 titleH + kTitleMarginY * 2));
  double labelH = titleLabel_->frame().height();
  // The icon is centred vertically in the title bar, with the offset floored to whole pixels.
  iconView_->setFrame(ui::Rect(kBorderWidth + kTitleMarginX,
                               kBorderWidth + std::floor(labelH / 2 - iconH / 2), iconW, iconH));
  // The cross is drawn in the title bar's corner; the area that takes a
  // finger around it is 44 points, over the page's corner too.
  double side = std::max(labelH, kTouchTarget);
  // The button is centred at labelH/2 in from the right border and down from the top border. With
  // labelH 30 and a side of 44, it reaches 7 past the bar above and below.
  closeButton_->setFrame(ui::Rect(dialogWidth - kBorderWidth - labelH / 2 - side / 2,
                                  kBorderWidth + labelH / 2 - side / 2, side, side));
  // The web view sits below the title bar, and its height is what remains after the bar, the
  // borders and one line.
  webView_->setFrame(ui::Rect(kBorderWidth + 1, kBorderWidth + labelH, innerWidth,
                              dialogHeight - (labelH + 1 + kBorderWidth * 2)));

  spinner_->sizeToFit();
  spinner_->startAnimating();
  spinner_->setCenter(webView_->center());
  // The button overlaps the web view's corner, so it is raised to stay on top.
  bringSubviewToFront(closeButton_.get());

  if (ui::Window* window = hostWindow()) {
    modalBackgroundView_->setFrame(window->frame());
    window->addSubview(modalBackgroundView_);
    // The dialog is added after the backdrop, so it lies above it.
    window->addSubview(shared_from_this());
  }

  dialogWillAppear();

  // Starts at a tiny nonzero scale and grows to 1.1. Then bounce1 shrinks it to 0.9 and bounce2
  // settles it at 1.
  setTransform(transformForOrientation().scaledBy(0.001, 0.001));
  std::weak_ptr<View> weak = weak_from_this();
  View::animate(
      kAppearDuration, [this] { setTransform(transformForOrientation().scaledBy(1.1, 1.1)); },
      [weak](bool) {
        if (auto self = weak.lock()) static_cast<SNDialog&>(*self).bounce1AnimationStopped();
      });

  // addObservers is guarded, so a second show does not register the observers twice.
  addObservers();
}

void SNDialog::bounce1AnimationStopped() {
  std::weak_ptr<View> weak = weak_from_this();
  View::animate(
      kBounceDuration, [this] { setTransform(transformForOrientation().scaledBy(0.9, 0.9)); },
      [weak](bool) {
        if (auto self = weak.lock()) static_cast<SNDialog&>(*self).bounce2AnimationStopped();
      });
}

void SNDialog::bounce2AnimationStopped() {
  View::animate(kBounceDuration, [this] { setTransform(transformForOrientation()); });
}

// ---------------------------------------------------------------- drawing

void SNDialog::addRoundedRectToPath(cairo_t* cr, ui::Rect rect, double radius) {
  // Shrinks the rect by half a pixel each side and shifts it by half, so (0,0,10,10) becomes
  // (1,1,9,9), spanning 1 to 10.
  ui::Rect r = rect.insetBy(0.5, 0.5).offsetBy(0.5, 0.5);
  double minX = r.minX(), midX = r.midX(), maxX = r.maxX();
  double minY = r.minY(), midY = r.midY(), maxY = r.maxY();
  cairo_new_sub_path(cr);
  // The path starts at the middle of the left edge. Angles run from π to 1.5π for the top-left
  // corner and continue around in cairo's y-down space.
  cairo_move_to(cr, minX, midY);
  // Each corner: a line towards it, bent by an arc of the radius.
  cairo_arc(cr, minX + radius, minY + radius, radius, M_PI, 1.5 * M_PI);
  cairo_line_to(cr, midX, minY);
  cairo_arc(cr, maxX - radius, minY + radius, radius, 1.5 * M_PI, 2 * M_PI);
  cairo_line_to(cr, maxX, midY);
  cairo_arc(cr, maxX - radius, maxY - radius, radius, 0, 0.5 * M_PI);
  cairo_line_to(cr, midX, maxY);
  cairo_arc(cr, minX + radius, maxY - radius, radius, 0.5 * M_PI, M_PI);
  cairo_close_path(cr);
}

// save/restore keeps the colour and path from leaking into later drawing; radius 0 gives a plain
// rectangle.
void SNDialog::fill(cairo_t* cr, ui::Rect rect, const ui::Color& color, double radius) {
  cairo_save(cr);
  cairo_new_path(cr);
  setColor(cr, color);
  if (radius > 0) {
    addRoundedRectToPath(cr, rect, radius);
  } else {
    cairo_rectangle(cr, rect.x(), rect.y(), rect.width(), rect.height());
  }
  cairo_fill(cr);
  cairo_restore(cr);
}

void SNDialog::strokeLines(cairo_t* cr, ui::Rect r, const ui::Color& color) {
  cairo_save(cr);
  cairo_new_path(cr);
  setColor(cr, color);
  cairo_set_line_width(cr, 1);
  double x = r.x(), y = r.y(), w = r.width(), h = r.height();
  // The half-pixel offsets put each one-wide stroke on whole pixels. The top line sits just above
  // the rect, and the other three just inside it.
  const double segments[4][4] = {
      {x + 0.5, y - 0.5, x + w, y - 0.5},                // top
      {x + 0.5, y + h - 0.5, x + w - 0.5, y + h - 0.5},  // bottom
      {x + w - 0.5, y, x + w - 0.5, y + h},              // right
      {x + 0.5, y, x + 0.5, y + h},                      // left
  };
  for (const auto& s : segments) {
    cairo_move_to(cr, s[0], s[1]);
    cairo_line_to(cr, s[2], s[3]);
  }
  // All four segments are stroked in one call.
  cairo_stroke(cr);
  cairo_restore(cr);
}

void SNDialog::drawRect(cairo_t* cr, ui::Rect rect) {
  // The −0.5 offset cancels half of addRoundedRectToPath's shift, so a W-wide rect is filled from
  // 0.5 to W−0.5.
  fill(cr, rect.offsetBy(-0.5, -0.5), kBorderFill, 10);

  // The header uses the border inset and the title label's height, matching the bar laid out in
  // show.
  ui::Rect header(std::ceil(rect.x() + kBorderWidth), std::ceil(rect.y() + kBorderWidth),
                  rect.width() - kBorderWidth * 2, titleLabel_->frame().height());
  fill(cr, header, kTitleBarFill, 0);
  strokeLines(cr, header, kTitleBarStroke);

  // One is added to the height so the line below the page is drawn too.
  ui::Rect web(std::ceil(rect.x() + kBorderWidth), header.y() + header.height(),
               rect.width() - kBorderWidth * 2, webView_->frame().height() + 1);
  strokeLines(cr, web, kWebAreaStroke);
}

// ---------------------------------------------------------------- outcomes

void SNDialog::dismissWithSuccess(bool success, bool animated) {
  // When delegate() gives nothing, no callback runs, but the dialog is still dismissed.
  if (auto d = delegate()) {
    if (success && d->implements(SNDialogCallback::DidComplete)) d->dialogDidComplete(*this);
    if (!success && d->implements(SNDialogCallback::DidNotComplete)) d->dialogDidNotComplete(*this);
  }
  dismiss(animated);
}

void SNDialog::dismissWithError(const ErrorPtr& error, bool animated) {
  if (auto d = delegate(); d && d->implements(SNDialogCallback::DidFailWithError)) {
    d->dialogDidFailWithError(*this, error);
  }
  dismiss(animated);
}

// The URL callback comes first, then the generic completion, then the fade-out.
void SNDialog::dialogDidSucceed(const std::string& url) {
  if (auto d = delegate(); d && d->implements(SNDialogCallback::CompleteWithUrl)) {
    d->dialogCompleteWithUrl(url);
  }
  dismissWithSuccess(true, true);
}

void SNDialog::dialogDidCancel(const std::optional<std::string>& url) {
  if (auto d = delegate(); d && d->implements(SNDialogCallback::DidNotCompleteWithUrl)) {
    d->dialogDidNotCompleteWithUrl(url);
  }
  dismissWithSuccess(false, true);
}

// The close button's path leads here: a cancel with no URL.
void SNDialog::cancel() { dialogDidCancel(std::nullopt); }

void SNDialog::dismiss(bool animated) {
  dialogWillDisappear();
  // Once loadingURL_ is cleared, no navigation gets the own-load pass in shouldStartLoad, not even
  // one to the same URL.
  loadingURL_.reset();
  if (animated) {
    // Fades to alpha 0 and then cleans up. The weak pointer keeps a released dialog from being
    // touched afterwards.
    std::weak_ptr<View> weak = weak_from_this();
    View::animate(
        kDismissDuration, [this] { setAlpha(0); },
        [weak](bool) {
          if (auto self = weak.lock()) static_cast<SNDialog&>(*self).postDismissCleanup();
        });
  } else {
    postDismissCleanup();
  }
}

void SNDialog::postDismissCleanup() {
  // The window may hold the last reference; finish the clean-up first.
  auto keep = weak_from_this().lock();
  removeObservers();
  removeFromSuperview();
  // The backdrop is removed after the dialog.
  modalBackgroundView_->removeFromSuperview();
}

// ---------------------------------------------------------------- web view

bool SNDialog::shouldStartLoad(ui::WebView&, const net::UrlRequest& request,
                               const ui::NavigationAction& action) {
  const std::string& url = request.urlString();
  ui::NavigationType type = action.type;
  if (request.url() && request.url()->scheme() == kSNRedirectScheme) {
    // rest is the URL text after "snconnect:".
    std::string_view rest = std::string_view(url).substr(kSNRedirectScheme.size() + 1);
    if (rest.substr(0, kSNCancelPrefix.size()) == kSNCancelPrefix) {
      std::optional<std::string> code = getStringFromUrl(url, kErrorCodeNeedle);
      std::optional<std::string> message = getStringFromUrl(url, kErrorMsgNeedle);
      // The code is the leading integer of the text, so "190abc" gives 190. The message is added
      // only when error_msg is present.
      if (code) {
        Dictionary details;
        if (message) details.set(kSNErrorMsgKey, Value(*message));
        dismissWithError(
            Error::make(std::string(kSNErrorDomain), integerOf(*code), std::move(details)), true);
      } else {
        dialogDidCancel(url);
      }
    } else {
      dialogDidSucceed(url);
    }
    return false;
  }
  // The dialog's own load passes. Other navigations that are not link clicks, such as form posts,
  // reloads and redirects, load in place.
  if (loadingURL_ && url == *loadingURL_) return true;
  if (type != ui::NavigationType::LinkClicked) return true;

  // A clicked link never navigates the dialog. The delegate can veto opening it outside; otherwise
  // the application opens it.
  auto d = delegate();
  if (d && d->implements(SNDialogCallback::ShouldOpenURLInExternalBrowser) &&
      !d->dialogShouldOpenURLInExternalBrowser(*this, url)) {
    return false;
  }
  ui::Application::shared().openURL(url);
  return false;
}

void SNDialog::didFinishLoad(ui::WebView&) {
  spinner_->stopAnimating();
  spinner_->setHidden(true);
  std::weak_ptr<View> weak = weak_from_this();
  // The title is read asynchronously and set only if the dialog still exists.
  webView_->evaluateScript(std::string(kTitleScript), [weak](std::string title) {
    if (auto self = weak.lock()) static_cast<SNDialog&>(*self).setTitle(std::move(title));
  });
  updateWebOrientation();
}

void SNDialog::didFailLoad(ui::WebView&, ErrorPtr error) {
  // A refused navigation (the redirect among them) fails the load this way.
  if (error && error->domain() == ui::kWebKitErrorDomain &&
      error->code() == ui::kWebKitErrorFrameLoadInterrupted) {
    return;
  }
  // Any other failure dismisses the dialog with that error, even when the error is null.
  dismissWithError(error, true);
}

// ---------------------------------------------------------------- rotation and keyboard

void SNDialog::addObservers() {
  // removeObservers drops all of this object's registrations at once, and the flag keeps add and
  // remove paired.
  if (observing_) return;
  observing_ = true;
  auto& nc = NotificationCenter::defaultCenter();
  nc.addObserver(this, std::string(ui::UIDeviceOrientationDidChangeNotification), nullptr,
                 [this](const Notification&) { deviceOrientationDidChange(); });
  nc.addObserver(this, std::string(ui::UIKeyboardWillShowNotification), nullptr,
                 [this](const Notification&) { keyboardWillShow(); });
  nc.addObserver(this, std::string(ui::UIKeyboardWillHideNotification), nullptr,
                 [this](const Notification&) { keyboardWillHide(); });
}

void SNDialog::removeObservers() {
  if (!observing_) return;
  observing_ = false;
  NotificationCenter::defaultCenter().removeObserver(this);
}

void SNDialog::deviceOrientationDidChange() {
  auto& app = ui::Application::shared();
  InterfaceOrientation o = app.statusBarOrientation();
  // Nothing happens while the keyboard is up or when the orientation is unchanged. Otherwise the
  // page is told first, then the frame animates over the status bar's duration.
  if (showingKeyboard_ || !shouldRotateToOrientation(o)) return;
  updateWebOrientation();
  View::animate(app.statusBarOrientationAnimationDuration(),
                [this] { sizeToFitOrientation(true); });
}

void SNDialog::keyboardWillShow() {
  showingKeyboard_ = true;
  // Only phones in landscape enlarge the web view. A negative inset grows it by
  // kPadding+kBorderWidth across, and by that plus the title height (say 30) vertically.
  if (SNIsDeviceTablet() || !isLandscape(orientation_)) return;
  double h = titleLabel_->frame().height();
  webView_->setFrame(
      webView_->frame().insetBy(-(kPadding + kBorderWidth), -(kPadding + kBorderWidth + h)));
}

void SNDialog::keyboardWillHide() {
  showingKeyboard_ = false;
  // Undoes the growth by the same amounts, using orientation_ and the title height at this moment.
  if (SNIsDeviceTablet() || !isLandscape(orientation_)) return;
  double h = titleLabel_->frame().height();
  webView_->setFrame(
      webView_->frame().insetBy(kPadding + kBorderWidth, kPadding + kBorderWidth + h));
}

}  // namespace flumora::social
