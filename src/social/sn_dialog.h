#pragma once

// A framed pop-up over the whole window that shows one of the social
// network's web dialogs in a web view. It watches the page's navigations for
// the "snconnect" redirect: success or cancel, which it reports to its
// delegate before closing with a fade. SNLoginDialog (sn_login_dialog.h) is
// the login variant.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/delegate.h"
#include "platform/core/device.h"
#include "platform/core/error.h"
#include "platform/core/notification_center.h"
#include "platform/core/value.h"
#include "platform/ui/controls.h"
#include "platform/ui/web_view.h"

namespace flumora::social {

class SNDialog;

// True when the device reports the tablet idiom. Linux has no idiom of its
// own: the device facts say tablet only for a tablet chassis.
bool SNIsDeviceTablet();

enum class SNDialogCallback {
  CompleteWithUrl,
  DidNotCompleteWithUrl,
  DidComplete,
  DidNotComplete,
  DidFailWithError,
  ShouldOpenURLInExternalBrowser,
};

// Every callback is optional; the dialog asks before each call.
class SNDialogDelegate : public OptionalCallbacks<SNDialogCallback> {
 public:
  using OptionalCallbacks::OptionalCallbacks;
  // The success redirect's URL.
  virtual void dialogCompleteWithUrl(const std::string& url) { (void)url; }
  // The cancel redirect's URL; absent for the close button.
  virtual void dialogDidNotCompleteWithUrl(const std::optional<std::string>& url) { (void)url; }
  virtual void dialogDidComplete(SNDialog&) {}
  virtual void dialogDidNotComplete(SNDialog&) {}
  virtual void dialogDidFailWithError(SNDialog&, const ErrorPtr& error) { (void)error; }
  // Asked for a tapped link; false keeps it from opening anywhere.
  virtual bool dialogShouldOpenURLInExternalBrowser(SNDialog&, const std::string& url) {
    (void)url;
    return true;
  }
};

class SNDialog : public ui::View, protected ui::WebViewDelegate {
 public:
  static constexpr double kPadding = 10;
  static constexpr double kBorderWidth = 10;
  static constexpr double kTouchTarget = 44;
  static constexpr double kTitleMarginX = 8;
  static constexpr double kTitleMarginY = 4;
  static constexpr double kTabletScale = 0.6;
  static constexpr double kPhoneScale = 1.0;
  static constexpr double kAppearDuration = 0.2;
  static constexpr double kBounceDuration = 0.15;
  static constexpr double kDismissDuration = 0.3;
  static constexpr std::string_view kIconImage = "SNDialog.bundle/images/snicon.png";
  static constexpr std::string_view kCloseImage = "SNDialog.bundle/images/close.png";
  static constexpr std::string_view kInitialTitle = "Connect to Socialnet";
  static constexpr ui::Color kBorderFill{0.3, 0.3, 0.3, 0.8};
  static constexpr ui::Color kTitleBarFill{0.42578125, 0.515625, 0.703125, 1.0};
  static constexpr ui::Color kTitleBarStroke{0.23, 0.35, 0.6, 1.0};
  static constexpr ui::Color kWebAreaStroke{0.3, 0.3, 0.3, 1.0};

  // The bare dialog (init): views built, nothing loaded. Use the factories:
  // the dialog must live in a shared_ptr.
  SNDialog();
  ~SNDialog() override;

  static std::shared_ptr<SNDialog> initWithURL(std::string serverURL, Dictionary params,
                                               std::weak_ptr<SNDialogDelegate> delegate);

  std::shared_ptr<SNDialogDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<SNDialogDelegate> d) { delegate_ = std::move(d); }
  const Dictionary& params() const { return params_; }
  void setParams(Dictionary p) { params_ = std::move(p); }
  const std::string& serverURL() const { return serverURL_; }
  // The URL of the load the dialog itself started; absent once closed.
  const std::optional<std::string>& loadingURL() const { return loadingURL_; }
  std::string title() const;
  void setTitle(std::string title);

  // Loads the page, lays out, puts the dialog over the key window with its
  // appear animation and starts following rotation and the keyboard.
  void show();
  void load();
  void loadURL(const std::string& url, const Dictionary& params);
  static std::string generateURL(const std::string& baseURL, const Dictionary& params);

  void dismissWithSuccess(bool success, bool animated);
  void dismissWithError(const ErrorPtr& error, bool animated);
  virtual void dialogWillAppear() {}
  virtual void dialogWillDisappear() {}
  virtual void dialogDidSucceed(const std::string& url);
  virtual void dialogDidCancel(const std::optional<std::string>& url);
  // The close button's action.
  void cancel();

  // The text after `needle` up to the next "&", percent-decoded; absent when
  // the needle is not there (or the text does not decode).
  static std::optional<std::string> getStringFromUrl(std::string_view url, std::string_view needle);

  // Notification handlers.
  void deviceOrientationDidChange();
  void keyboardWillShow();
  void keyboardWillHide();

  // Layout and drawing steps.
  void sizeToFitOrientation(bool transform);
  ui::AffineTransform transformForOrientation() const;
  bool shouldRotateToOrientation(InterfaceOrientation orientation) const;
  void updateWebOrientation();
  bool hasDrawing() const override { return true; }
  void drawRect(cairo_t* cr, ui::Rect rect) override;

  // Parts, for the screens and tests that look at them.
  ui::WebView& webView() const { return *webView_; }
  ui::ActivityIndicator& spinner() const { return *spinner_; }
  ui::ImageView& iconView() const { return *iconView_; }
  ui::Label& titleLabel() const { return *titleLabel_; }
  ui::Button& closeButton() const { return *closeButton_; }
  ui::View& modalBackgroundView() const { return *modalBackgroundView_; }
  InterfaceOrientation orientation() const { return orientation_; }
  bool showingKeyboard() const { return showingKeyboard_; }

 protected:
  std::string& serverURLStorage() { return serverURL_; }
  // The web view's callbacks.
  bool shouldStartLoad(ui::WebView& webView, const net::UrlRequest& request,
                       const ui::NavigationAction& action) override;
  void didFinishLoad(ui::WebView& webView) override;
  void didFailLoad(ui::WebView& webView, ErrorPtr error) override;

 private:
  void addObservers();
  void removeObservers();
  void dismiss(bool animated);
  void postDismissCleanup();
  void bounce1AnimationStopped();
  void bounce2AnimationStopped();
  void fill(cairo_t* cr, ui::Rect rect, const ui::Color& color, double radius);
  void strokeLines(cairo_t* cr, ui::Rect rect, const ui::Color& color);
  static void addRoundedRectToPath(cairo_t* cr, ui::Rect rect, double radius);

  std::weak_ptr<SNDialogDelegate> delegate_;
  Dictionary params_;
  std::string serverURL_;
  std::optional<std::string> loadingURL_;
  std::shared_ptr<ui::WebView> webView_;
  std::shared_ptr<ui::ActivityIndicator> spinner_;
  std::shared_ptr<ui::ImageView> iconView_;
  std::shared_ptr<ui::Label> titleLabel_;
  std::shared_ptr<ui::Button> closeButton_;
  InterfaceOrientation orientation_ = InterfaceOrientation::Unknown;
  bool showingKeyboard_ = false;
  std::shared_ptr<ui::View> modalBackgroundView_;
  bool observing_ = false;
};

}  // namespace flumora::social
