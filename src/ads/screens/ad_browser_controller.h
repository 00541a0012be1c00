#pragma once

// The in-app browser: an ad's landing page in a full-screen web view with a
// toolbar (back, forward, reload or a spinner while loading, open in the
// desktop's browser, done) that follows the page.

#include <memory>
#include <optional>
#include <string>

#include "ads/screens/ad_view_controller.h"
#include "platform/core/url.h"
#include "platform/ui/controls.h"
#include "platform/ui/toolbar.h"

namespace flumora {

class AdBrowserWebViewDelegate;
class AdOpener;
class AdWebViewDelegate;
class AdWebView;

class AdBrowserControllerPrivate : public AdViewControllerPrivate {
 public:
  // The web view goes blank and loses its delegate with the screen.
  ~AdBrowserControllerPrivate() override;

  std::optional<Url> urlToLoad_;
  std::optional<Url> referringURLToLoad_;
  std::shared_ptr<AdBrowserWebViewDelegate> webViewDelegate_;
  std::shared_ptr<AdWebView> webView_;
  std::shared_ptr<ui::Toolbar> toolbar_;
  ui::BarButtonItemPtr flexibleSpaceButton_;
  ui::BarButtonItemPtr backButton_;
  ui::BarButtonItemPtr forwardButton_;
  ui::BarButtonItemPtr reloadButton_;
  ui::BarButtonItemPtr browserButton_;
  ui::BarButtonItemPtr doneButton_;
  ui::BarButtonItemPtr spinnerContainingButton_;
  std::shared_ptr<ui::ActivityIndicator> spinner_;
  // The opener of "open in the system browser", alive while it waits for pings.
  std::shared_ptr<AdOpener> breakOutOpener_;
};

class AdBrowserController : public AdViewController, public AdBrowserScreen, public AdBrowserHost {
 public:
  AdBrowserController();
  ~AdBrowserController() override;

  // What a landing page is told of where the click came from: the origin of
  // the page (scheme, host and port) and nothing of its path or query; none
  // for a page that is not http or https, or from https to plain http.
  static std::optional<std::string> refererFor(const std::optional<Url>& referringURL,
                                               const Url& target);

  void load(const Url& url) { load(url, std::nullopt); }
  void load(const Url& url, const std::optional<Url>& referringURL) override;

  // Toolbar actions.
  void back();
  void forward();
  void reload();
  void stop();
  void openInBrowser();
  void refreshToolbar();

  std::shared_ptr<AdWebView> webView() const;
  std::shared_ptr<ui::Toolbar> toolbar() const;
  std::shared_ptr<AdBrowserControllerPrivate> vars() const;

  // A browser that never showed a page closes when the user comes back.
  void appDidEnterForeground();

  void viewWillAppear(bool animated) override;
  void didRotateFromInterfaceOrientation(InterfaceOrientation from) override;

  // AdFullScreen
  using AdViewController::presentFromViewController;
  void presentFromViewController(ui::ViewController& presenter) override {
    AdViewController::presentFromViewController(&presenter);
  }
  AdWebViewDelegate* webViewDelegate() override;
  void grantFirstLoadToUser() override;
  // AdBrowserHost
  void updateToolbar() override { refreshToolbar(); }

  static std::shared_ptr<AdViewControllerPrivate> createPrivateData();

 protected:
  void loadView() override;

 private:
  void createToolbarButtons();
  ui::BarButtonItemPtr buttonWithImage(ui::ImagePtr image, const std::string& name, double width,
                                       bool enabled, std::function<void()> action);
  void startLoad(const Url& url, const std::optional<Url>& referringURL);
  // Runs `fn` on this screen while it lives.
  std::function<void()> onSelf(void (AdBrowserController::*fn)());

  NotificationCenter::Token foregroundToken_ = 0;
};

}  // namespace flumora
