#pragma once

// How the URL opener makes the full-screen ad screens (the in-app browser and
// the web-app screen), and what the web-view delegates call on those screens.
// The screens implement these interfaces and install their factory with
// AdScreenFactory::setShared(); until one is installed, openings that need a
// screen do nothing.

#include <memory>
#include <optional>
#include <string>

#include "platform/core/url.h"

namespace flumora {

class AdDelegateManager;
class AdWebViewDelegate;

namespace ui {
class ViewController;
class WebView;
}  // namespace ui

// A full-screen ad screen that can close itself (a "close" message from its
// page). Its view controller derives from this as well, so the web-view
// delegate finds it from the screen it serves.
class AdRelinquishableScreen {
 public:
  virtual ~AdRelinquishableScreen() = default;
  virtual void relinquishScreen() = 0;
};

// What a new screen is given before it loads.
struct AdScreenOptions {
  // Orientation code (ad_types.h): 0 keeps the screen's own setting.
  int supportedOrientations = 0;
  // The web view whose content asked for the screen; its page is where the
  // screen's "evalInOpener" messages run. Not owned.
  std::weak_ptr<ui::WebView> openingWebView;
  // Told when the screen presents and dismisses itself.
  std::shared_ptr<AdDelegateManager> delegateManager;
};

class AdFullScreen {
 public:
  virtual ~AdFullScreen() = default;
  // Presents the screen modally over `presenter`; the presented screen keeps
  // itself alive until it is dismissed, so the opener lets go of it at once.
  virtual void presentFromViewController(ui::ViewController& presenter) = 0;
  // The delegate of the screen's web view (one of the full-screen delegate
  // classes); null until the screen has made it (when it first appears).
  virtual AdWebViewDelegate* webViewDelegate() = 0;
  // The screen's first load is started for a user's press: its redirects may
  // leave the application (a click-through to a store link). Holds for the
  // delegate the screen makes later, when it appears.
  virtual void grantFirstLoadToUser() = 0;
};

class AdBrowserScreen : public AdFullScreen {
 public:
  // Loads the landing page, telling the page where the click came from.
  virtual void load(const Url& url, const std::optional<Url>& referringURL) = 0;
};

class AdWebAppScreen : public AdFullScreen {
 public:
  virtual void load(const Url& url) = 0;
  virtual void loadHTML(const std::string& html, const std::optional<Url>& baseURL) = 0;
};

class AdScreenFactory {
 public:
  virtual ~AdScreenFactory() = default;
  // A new in-app browser, prepared with `options`.
  virtual std::shared_ptr<AdBrowserScreen> makeBrowser(const AdScreenOptions& options) = 0;
  // A new web-app screen, prepared with `options`.
  virtual std::shared_ptr<AdWebAppScreen> makeWebApp(const AdScreenOptions& options) = 0;

  // Whether a screen made here is still on screen: ad content gets one at a time.
  virtual bool hasOpenScreen() const = 0;

  // The process's factory; empty until the screens install theirs.
  static std::shared_ptr<AdScreenFactory> shared();
  static void setShared(std::shared_ptr<AdScreenFactory> factory);
};

// What the in-app browser's web-view delegate calls on its browser.
class AdBrowserHost {
 public:
  virtual ~AdBrowserHost() = default;
  // Back, forward, reload/spinner buttons follow the web view's state.
  virtual void updateToolbar() = 0;
};

// What the web-app screen's web-view delegate calls on the screen's private data.
class AdWebAppHost {
 public:
  virtual ~AdWebAppHost() = default;
  // The screen's web view, which receives "onshow"; null once it is gone.
  virtual ui::WebView* webAppWebView() = 0;
  // Takes the loading spinner out of the view tree and forgets it.
  virtual void removeLoadingSpinner() = 0;
};

}  // namespace flumora
