#pragma once

// Where the target of an ad action goes: the in-app browser, the web-app
// screen, the mail composer, or out of the application. Each web-view
// delegate owns one opener and feeds it, before every decision, the screen to
// present from, the delegate manager, the ad loader and the referring URL.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ads/foundation/ad_notification.h"
#include "ads/messages/ad_screen_factory.h"
#include "platform/core/url.h"
#include "platform/ui/alert.h"
#include "platform/ui/mail_composer.h"

namespace flumora {

class AdDelegateManager;
class AdLoaderInterface;

namespace ui {
class ViewController;
class WebView;
}  // namespace ui

class AdOpener : public ui::MailComposeDelegate {
 public:
  AdOpener();
  ~AdOpener() override;
  AdOpener(const AdOpener&) = delete;
  AdOpener& operator=(const AdOpener&) = delete;

  const std::shared_ptr<AdDelegateManager>& delegateManager() const { return delegateManager_; }
  void setDelegateManager(std::shared_ptr<AdDelegateManager> manager) {
    delegateManager_ = std::move(manager);
  }
  // Not owned; without one nothing is presented.
  ui::ViewController* viewController() const { return viewController_; }
  void setViewController(ui::ViewController* controller) { viewController_ = controller; }
  const std::optional<Url>& referringURL() const { return referringURL_; }
  void setReferringURL(std::optional<Url> url) { referringURL_ = std::move(url); }
  // The web view whose content asked for the screens this opener makes.
  std::shared_ptr<ui::WebView> openingWebView() const { return openingWebView_.lock(); }
  void setOpeningWebView(std::weak_ptr<ui::WebView> webView) {
    openingWebView_ = std::move(webView);
  }
  // The ad loader whose pending click URLs are pinged when something opens.
  AdLoaderInterface* adController() const { return adController_; }
  void setAdController(AdLoaderInterface* loader) { adController_ = loader; }
  // Sends the pings of the click URLs: the page's own bounded pings when its
  // delegate set one (so that openings over and over cannot flood the
  // network), else the ad loader's.
  void setPing(std::function<void(const Url&)> ping) { ping_ = std::move(ping); }

  // An "open" message: "a" kind, "u" target, "html" page text, "o"
  // orientation. `userAction`: the message traces back to a user's action.
  void openNotification(const AdNotification& message, bool userAction);
  void openBrowserToURL(const std::optional<Url>& url, int supportedOrientations,
                        bool userAction = false);
  void openWebApp(const std::optional<Url>& url, int supportedOrientations,
                  bool userAction = false);
  void openWebAppWithHTML(const std::optional<std::string>& html, int supportedOrientations,
                          bool userAction = false);
  // Leaves the application for the URL, only for a user's action and an
  // allowed scheme; waits (three times 0.3 s at most) for running pings.
  void openApp(const std::optional<Url>& url, bool userAction);
  // The composer, filled from a mailto URL; only for a user's action.
  void openEmailComposer(const std::optional<Url>& url, bool userAction);
  // Pings the ad loader's pending click URLs (see setPing).
  void didOpen();
  // A new web-app screen, prepared; the opener keeps no reference to it.
  std::shared_ptr<AdWebAppScreen> webAppOrientations(int supportedOrientations);

  void didFinishWithResult(ui::MailComposeViewController& controller, ui::MailComposeResult result,
                           ErrorPtr error) override;

  // The process-wide count of postponed outside openings.
  static int retryCount();

 private:
  AdScreenOptions screenOptions(int supportedOrientations) const;
  // A full-screen screen needs a press, and none may be open already.
  bool mayOpenScreen(bool userAction);
  void attemptOpenApp(const Url& url);
  void tellNothingOpens(const Url& url);

  // The notice's button runs `back` (which may end this opener).
  struct NoticeDelegate : ui::AlertViewDelegate {
    explicit NoticeDelegate(std::function<void()> back)
        : AlertViewDelegate({ui::AlertViewCallback::ClickedButton}), back_(std::move(back)) {}
    void clickedButtonAtIndex(ui::AlertView&, long) override {
      auto back = back_;
      if (back) back();
    }
    std::function<void()> back_;
  };

  std::shared_ptr<AdDelegateManager> delegateManager_;
  ui::ViewController* viewController_ = nullptr;
  std::optional<Url> referringURL_;
  std::weak_ptr<ui::WebView> openingWebView_;
  AdLoaderInterface* adController_ = nullptr;
  std::function<void(const Url&)> ping_;
  std::weak_ptr<ui::MailComposeViewController> composer_;
  // A postponed outside opening is waiting on the run loop.
  bool retryPending_ = false;
  // A screen asked for over an open one was logged: further ones are not.
  bool refusedSecondScreen_ = false;
  std::unique_ptr<NoticeDelegate> noticeDelegate_;
};

}  // namespace flumora
