/*
 * Carries out "open" messages and mail links from ad pages. openNotification reads the message's
 * kind, target, page text and orientation, and turns the target into a click URL with the press
 * signals of the asking page. It then sends the opening to the in-app browser, the web-app screen
 * or out of the application. Screens come from the shared screen factory and need a press, with no
 * ad screen already open. Outside openings need a press and an allowed scheme, and wait for
 * running pings through a process-wide retry count. Each accepted opening calls didOpen once,
 * which pings the loader's pending click URLs.
 */
#include "ads/messages/ad_opener.h"

#include "ads/foundation/ad_click_tracker.h"
#include "ads/foundation/ad_delegate_manager.h"
#include "ads/foundation/ad_network_utilities.h"
#include "ads/foundation/ad_statistics.h"
#include "ads/foundation/ad_types.h"
#include "ads/foundation/ad_web_view.h"
#include "ads/messages/ad_loader_interface.h"
#include "ads/messages/ad_message_policy.h"
#include "ads/messages/ad_web_view_delegate.h"
#include "platform/core/log.h"
#include "platform/core/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/mail_message.h"
#include "platform/ui/view_controller.h"

namespace flumora {
namespace {

// Outside openings postponed for running pings, across all openers.
int gRetryCount = 0;
// Because the count is read before it is incremented, openings that find pings running are
// postponed while it reads 0, 1 or 2. That gives three waits of kRetryDelay (0.9 s in all) before
// the opening goes ahead anyway.
constexpr int kMaxRetries = 2;
constexpr double kRetryDelay = 0.3;
constexpr size_t kMailtoPrefixLength = 7;  // "mailto:"

// A missing parameter dictionary, a missing key or a non-string value all give nullopt, so a
// number under "u" counts as no target.
std::optional<std::string> stringParameter(const AdNotification& message, std::string_view key) {
  if (!message.parameters()) return std::nullopt;
  const Value* value = message.parameters()->find(key);
  if (!value || !value->isString()) return std::nullopt;
  return std::string(value->str());
}

// An absent letter, or any other letter (upper-case "P" included), gives kAdOrientationAny.
int orientationFromLetter(const std::optional<std::string>& letter) {
  if (letter == "p") return kAdOrientationPortrait;
  if (letter == "l") return kAdOrientationLandscape;
  return kAdOrientationAny;
}

// The first load of a screen opened for a user's click may redirect out of
// the application (a click-through to a store link).
void markUserInitiated(AdFullScreen& screen, bool userAction) {
  if (userAction) screen.grantFirstLoadToUser();
}

}  // namespace

AdOpener::AdOpener() : ui::MailComposeDelegate({ui::MailComposeCallback::DidFinish}) {}

AdOpener::~AdOpener() {
  // Drops the postponed attemptOpenApp calls, whose lambdas hold this, and the deferred openURL
  // registered under this opener.
  RunLoop::main().cancelPreviousPerformRequests(this);
  // An abandoned wait must not shorten the next opener's.
  if (retryPending_) gRetryCount = 0;
  // The composer may outlive the opener. Its delegate is cleared only while it still points here.
  if (auto composer = composer_.lock()) {
    if (composer->mailComposeDelegate() == this) composer->setMailComposeDelegate(nullptr);
  }
}

int AdOpener::retryCount() { return gRetryCount; }

void AdOpener::openNotification(const AdNotification& message, bool userAction) {
  std::optional<std::string> kind = stringParameter(message, "a");
  std::optional<std::string> target = stringParameter(message, "u");
  std::optional<std::string> html = stringParameter(message, "html");
  std::optional<Url> url = target ? Url::fromString(*target) : std::nullopt;
  // Nothing happens without a parseable target, unless it is a web app given as page text. For
  // example, {"a":"webapp","html":"..."} goes on, but {"a":"browser"} stops here.
  if (!url && !(html && kind == "webapp")) return;
  int orientations = orientationFromLetter(stringParameter(message, "o"));
  std::optional<Url> clickURL;
  // The signals describe a press on the page that asked, none elsewhere.
  auto* asking = dynamic_cast<AdWebView*>(openingWebView_.lock().get());
  // Only an asking ad web view supplies the seconds since its press; for any other view that
  // signal is left out.
  if (url)
    clickURL = AdStatistics::sharedStatistics().urlForClick(
        *url, asking ? asking->secondsSincePress() : std::nullopt);

  // Any kind other than browser, video or webapp, including none, becomes an outside opening,
  // which openApp still gates on a press and the scheme.
  if (kind == "browser" || kind == "video") {
    openBrowserToURL(clickURL, orientations, userAction);
  } else if (kind == "webapp") {
    // Without a click URL the page text is loaded instead; if that is absent too,
    // openWebAppWithHTML opens nothing.
    if (clickURL) {
      openWebApp(clickURL, orientations, userAction);
    } else {
      openWebAppWithHTML(html, orientations, userAction);
    }
  } else {
    openApp(clickURL, userAction);
  }
}

AdScreenOptions AdOpener::screenOptions(int supportedOrientations) const {
  return AdScreenOptions{supportedOrientations, openingWebView_, delegateManager_};
}

bool AdOpener::mayOpenScreen(bool userAction) {
  // A screen covers the application: only for a press, and one at a time.
  if (!userAction) {
    logLine("<Ads> Refused a full-screen screen without a press");
    return false;
  }
  std::shared_ptr<AdScreenFactory> factory = AdScreenFactory::shared();
  // Without a factory this still answers true, and the callers then stop on the missing factory.
  if (factory && factory->hasOpenScreen()) {
    // Only the first refusal per opener is logged, so a page asking repeatedly does not flood the
    // log.
    if (!refusedSecondScreen_) logLine("<Ads> Ignored a screen over an ad screen already open");
    refusedSecondScreen_ = true;
    return false;
  }
  return true;
}

void AdOpener::openBrowserToURL(const std::optional<Url>& url, int supportedOrientations,
                                bool userAction) {
  if (!viewController_ || !url || !mayOpenScreen(userAction)) return;
  std::shared_ptr<AdScreenFactory> factory = AdScreenFactory::shared();
  if (!factory) return;
  std::shared_ptr<AdBrowserScreen> browser =
      factory->makeBrowser(screenOptions(supportedOrientations));
  if (!browser) return;
  markUserInitiated(*browser, userAction);
  browser->load(*url, referringURL_);
  browser->presentFromViewController(*viewController_);
  didOpen();
}

std::shared_ptr<AdWebAppScreen> AdOpener::webAppOrientations(int supportedOrientations) {
  std::shared_ptr<AdScreenFactory> factory = AdScreenFactory::shared();
  return factory ? factory->makeWebApp(screenOptions(supportedOrientations)) : nullptr;
}

void AdOpener::openWebApp(const std::optional<Url>& url, int supportedOrientations,
                          bool userAction) {
  if (!viewController_ || !url || !mayOpenScreen(userAction)) return;
  std::shared_ptr<AdWebAppScreen> screen = webAppOrientations(supportedOrientations);
  if (!screen) return;
  markUserInitiated(*screen, userAction);
  screen->load(*url);
  screen->presentFromViewController(*viewController_);
  didOpen();
}

void AdOpener::openWebAppWithHTML(const std::optional<std::string>& html, int supportedOrientations,
                                  bool userAction) {
  if (!viewController_ || !html || !mayOpenScreen(userAction)) return;
  std::shared_ptr<AdWebAppScreen> screen = webAppOrientations(supportedOrientations);
  if (!screen) return;
  markUserInitiated(*screen, userAction);
  screen->loadHTML(*html, std::nullopt);
  screen->presentFromViewController(*viewController_);
  didOpen();
}

void AdOpener::openApp(const std::optional<Url>& url, bool userAction) {
  if (!url) return;
  // Ad content decides nothing outside the application by itself.
  if (!userAction || !isAllowedOutsideScheme(url->scheme())) {
    logLine("<Ads> Refused to open outside the application: " +
            loggableText(url->absoluteString()));
    return;
  }
  // The click URLs are pinged once, not once per postponed attempt.
  didOpen();
  attemptOpenApp(*url);
}

void AdOpener::attemptOpenApp(const Url& url) {
  // Cleared first, because this run is no longer waiting; a new postponement sets it again below.
  retryPending_ = false;
  if (AdClickTracker::activeTrackings()) {
    // Leaving would stop the pings: wait a little for them, three times at most.
    if (gRetryCount++ <= kMaxRetries) {
      RunLoop::main().performAfterDelay(
          kRetryDelay, [this, url] { attemptOpenApp(url); }, this, "openApp");
      retryPending_ = true;
      return;
    }
  }
  // Reset so that the next opening gets its full three waits.
  gRetryCount = 0;
  ui::Application& application = ui::Application::shared();
  // When no application takes the URL, the notice is shown instead; the click URLs were already
  // pinged in openApp.
  if (!application.canOpenURL(url.absoluteString())) {
    tellNothingOpens(url);
    return;
  }
  // The manager hears of the leaving first. The opening runs on a later run-loop turn and captures
  // only the URL text, not the opener.
  if (delegateManager_) delegateManager_->willLeaveApplication();
  RunLoop::main().performDeferred(
      [text = url.absoluteString()] { ui::Application::shared().openURL(text); }, this, "openURL");
}

// No application here takes the link (a store that is not installed): a
// short notice instead of nothing, and its button leaves the ad screen the
// click opened (a landing page that only sent the link on is left blank).
void AdOpener::tellNothingOpens(const Url& url) {
  logLine("<Ads> No application opens " + loggableText(url.absoluteString()));
  // The button can close only a screen that can relinquish itself. For any other presenter the
  // weak pointer stays empty and the button closes nothing.
  auto* screen = dynamic_cast<AdRelinquishableScreen*>(viewController_);
  std::weak_ptr<ui::ViewController> weak =
      screen ? viewController_->weak_from_this() : std::weak_ptr<ui::ViewController>();
  // Held by the opener because the alert receives only a raw pointer to it.
  noticeDelegate_ = std::make_unique<NoticeDelegate>([weak] {
    auto controller = weak.lock();
    if (auto* s = dynamic_cast<AdRelinquishableScreen*>(controller.get())) s->relinquishScreen();
  });
  auto notice = std::make_shared<ui::AlertView>(
      "Cannot open the link", "No application on this device opens it.", noticeDelegate_.get(),
      screen ? "Back" : "OK", std::vector<std::string>{});
  notice->show();
}

void AdOpener::didOpen() {
  if (!adController_) return;
  std::vector<Url> clicks = adController_->pendingClickURLs();
  // Without a ping function the loader tracks the whole list itself; otherwise each URL goes
  // through ping_.
  if (!ping_) return adController_->trackURLs(clicks);
  for (const Url& url : clicks) ping_(url);
}

void AdOpener::openEmailComposer(const std::optional<Url>& url, bool userAction) {
  if (!viewController_ || !url) return;
  // The composer covers the application like any screen: only for a press.
  if (!userAction) {
    logLine("<Ads> Refused the mail composer without a press");
    return;
  }
  const std::string& text = url->absoluteString();
  // For example, "mailto:ann?cc=bo,cy&subject=Hi" leaves the rest "ann?cc=bo,cy&subject=Hi", the
  // recipient "ann", and cc and subject fields. Text no longer than the prefix leaves nothing.
  std::string rest = text.size() > kMailtoPrefixLength ? text.substr(kMailtoPrefixLength) : "";
  std::string recipient = rest;
  Dictionary fields;
  if (size_t question = rest.find('?'); question != std::string::npos) {
    recipient = rest.substr(0, question);
    fields =
        AdNetworkUtilities::dictionaryFromQueryString(std::string_view(rest).substr(question + 1));
  }
  // A missing or non-string field gives an empty string, which safeMailAddresses turns into no
  // addresses.
  auto field = [&](std::string_view key) -> std::string {
    const Value& value = fields.get(key);
    return value.isString() ? std::string(value.str()) : std::string();
  };

  auto composer = std::make_shared<ui::MailComposeViewController>();
  composer->setMailComposeDelegate(this);
  // The recipient stays as written (one address even with commas in it);
  // addresses that could smuggle headers or commands are dropped.
  if (!recipient.empty() && ui::isSafeMailAddress(recipient)) {
    composer->setToRecipients({recipient});
  }
  composer->setCcRecipients(safeMailAddresses(field("cc")));
  composer->setBccRecipients(safeMailAddresses(field("bcc")));
  composer->setSubject(field("subject"));
  composer->setMessageBody(field("body"), false);
  // Weak, so the destructor can detach from a still-living composer without keeping it alive.
  composer_ = composer;
  viewController_->presentModalViewController(composer, true);
  didOpen();
}

void AdOpener::didFinishWithResult(ui::MailComposeViewController& controller,
                                   ui::MailComposeResult result, ErrorPtr error) {
  (void)result;
  (void)error;
  // Read before the dismissal so that the screen under the composer can take focus back; the
  // result and the error change nothing.
  ui::ViewController* presenter = controller.presentingViewController();
  controller.dismissModalViewControllerAnimated(true);
  if (presenter) presenter->becomeFirstResponder();
}

}  // namespace flumora
