#pragma once

// The web-app screen: an ad's full-screen web application in one web view,
// with a close button in the top-left corner and a spinner in the middle
// until the first page has loaded. The page hears "onshow" once, after the
// screen has appeared and the page has loaded, and "onhide" on every
// disappearance. Its web view outlives the screen by two seconds (the
// web-view delegate releases it).

#include <memory>
#include <optional>
#include <string>

#include "ads/screens/ad_view_controller.h"
#include "platform/core/url.h"
#include "platform/ui/controls.h"

namespace flumora {

class AdLoaderInterface;
class AdWebAppWebViewDelegate;
class AdWebViewDelegate;
class AdWebView;

class AdWebAppViewControllerPrivate : public AdViewControllerPrivate, public AdWebAppHost {
 public:
  // Hands the web view and its delegate to the delegate's delayed release.
  ~AdWebAppViewControllerPrivate() override;

  ui::WebView* webAppWebView() override;
  void removeLoadingSpinner() override;

  std::optional<Url> urlToLoad_;
  std::optional<std::string> htmlToLoad_;
  std::optional<Url> htmlBaseURLToLoad_;
  std::shared_ptr<AdWebAppWebViewDelegate> webViewDelegate_;
  std::shared_ptr<AdWebView> webView_;
  std::shared_ptr<ui::Button> closeButton_;
  std::shared_ptr<ui::ActivityIndicator> loadingSpinner_;
  // Handed to the delegate's opener; not owned (the loader outlives its screens' use of it).
  AdLoaderInterface* adController_ = nullptr;
};

class AdWebAppViewController : public AdViewController, public AdWebAppScreen {
 public:
  AdWebAppViewController();

  void load(const Url& url) override;
  void loadHTML(const std::string& html, const std::optional<Url>& baseURL) override;

  std::shared_ptr<AdWebView> webView() const;
  AdLoaderInterface* adController() const { return vars()->adController_; }
  void setAdController(AdLoaderInterface* loader) { vars()->adController_ = loader; }
  std::shared_ptr<AdWebAppViewControllerPrivate> vars() const;

  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void didRotateFromInterfaceOrientation(InterfaceOrientation from) override;

  // AdFullScreen
  using AdViewController::presentFromViewController;
  void presentFromViewController(ui::ViewController& presenter) override {
    AdViewController::presentFromViewController(&presenter);
  }
  AdWebViewDelegate* webViewDelegate() override;
  void grantFirstLoadToUser() override;

  static std::shared_ptr<AdViewControllerPrivate> createPrivateData();
};

}  // namespace flumora
