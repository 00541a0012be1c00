/*
 * Drives the main menu: a web view with the configured menu page, a Like button backed by a login
 * client, buttons that present content screens modally, notices and a feedback mail composer.
 * Layout loading wires views through connectOutlet and connectLikeButton, and buttons through
 * actionNamed, which maps selector strings either to the notice methods or to rows of
 * menuNavigationTable that navigate presents. viewDidLoad starts the first page load with the web
 * view hidden, and didFinishLoad fades it in once. The store that keeps the one-time welcome flag
 * can be replaced process-wide through useUserDefaults.
 */
#include "app/vantreo_view_controller.h"

#include <algorithm>
#include <cctype>

#include "app/app_config.h"
#include "app/app_texts.h"
#include "app/banner_attachment.h"
#include "app/content_screen.h"
#include "app/page_loading.h"
#include "platform/core/files.h"
#include "platform/core/log.h"
#include "platform/core/url.h"
#include "platform/ui/application.h"
#include "platform/ui/image.h"

namespace flumora::app {

namespace {

using Style = ui::ModalTransitionStyle;

// Empty until useUserDefaults sets it; the empty state selects the standard user defaults.
std::shared_ptr<UserDefaults>& defaultsOverride() {
  static std::shared_ptr<UserDefaults> store;
  return store;
}

UserDefaults& userDefaults() {
  return defaultsOverride() ? *defaultsOverride() : UserDefaults::standardUserDefaults();
}

// Shows an alert whose only button is `button`; the application keeps it while it shows.
void showAlert(std::string title, std::string message, ui::AlertViewDelegate* delegate,
               std::string_view button) {
  auto a = std::make_shared<ui::AlertView>(std::move(title), std::move(message), delegate,
                                           std::string(button), std::vector<std::string>{});
  a->show();
}

}  // namespace

const std::vector<MenuNavigation>& menuNavigationTable() {
  // Each selector appears once. actionNamed and navigate both scan the rows in order and take the
  // first match, so a repeated selector would only ever reach its first row.
  static const std::vector<MenuNavigation> table = {
      {"swapViews2:", "ThirdViewController", Style::FlipHorizontal},
      {"swapViews3:", "NinthViewController", Style::FlipHorizontal},
      {"swapViews4:", "SeventhViewController", Style::FlipHorizontal},
      {"swapViews5:", "EleventhViewController", Style::FlipHorizontal},
      {"swapViews6:", "TwelfthViewController", Style::FlipHorizontal},
      {"swapViews7:", "ThirteenthViewController", Style::FlipHorizontal},
      {"swapViews10:", "SixteenthViewController", Style::FlipHorizontal},
      {"swapViews11:", "SeventeenthViewController", Style::FlipHorizontal},
      {"swapViews12:", "EighteenthViewController", Style::FlipHorizontal},
      {"swapViews14:", "MicroblogViewController", Style::CrossDissolve},
      {"swapViews15:", "FourthViewController", Style::FlipHorizontal},
      {"swapViews16:", "tessivor", Style::FlipHorizontal},
      {"swapViews17:", "NineteenthViewController", Style::FlipHorizontal},
      {"swapViewsm3:", "TenthViewController", Style::CoverVertical},
      {"swapViewsm4:", "SixthViewController", Style::PartialCurl},
  };
  return table;
}

std::string streamingHelpText() {
  // A missing resource path and an unreadable file end alike, in one log line and an empty text,
  // which alertm then shows as an empty message.
  auto path = ui::resourcePath(texts::kStreamingHelpResource);
  std::optional<std::string> text = path ? readFile(*path) : std::nullopt;
  if (!text) {
    logLine("The streaming help text is missing from the resources");
    return {};
  }
  return *text;
}

VantreoViewController::VantreoViewController()
    : ui::ViewController("VantreoViewController"),
      ui::WebViewDelegate({ui::WebViewCallback::ShouldStartLoad, ui::WebViewCallback::DidStartLoad,
                           ui::WebViewCallback::DidFinishLoad, ui::WebViewCallback::DidFailLoad}),
      ui::AlertViewDelegate({ui::AlertViewCallback::ClickedButton}),
      ui::ActionSheetDelegate({ui::ActionSheetCallback::ClickedButton}),
      ui::MailComposeDelegate({ui::MailComposeCallback::DidFinish}) {
  // The client is made with the configured app id; socialnetLikeViewRequiresLogin later asks it to
  // authorize.
  _socialnet = createLoginClient(AppConfig::current().socialAppId);
}

VantreoViewController::~VantreoViewController() {
  // Both the web view and any alert still on screen hold this controller as a plain delegate
  // pointer, so they are detached here before it is destroyed.
  if (theWebView_ && theWebView_->delegate() == this) theWebView_->setDelegate(nullptr);
  for (auto& a : ui::AlertView::visibleAlerts()) {
    if (a->delegate() == this) a->setDelegate(nullptr);
  }
  // The client goes before the Like button.
  _socialnet.reset();
  _socialnetLikeView.reset();
}

void VantreoViewController::useUserDefaults(std::shared_ptr<UserDefaults> store) {
  defaultsOverride() = std::move(store);
}

void VantreoViewController::connectOutlet(Outlet outlet, const ui::ViewPtr& view) {
  switch (outlet) {
    case Outlet::TheWebView:
      // A view of another type leaves the outlet empty, and viewDidLoad then skips all web view
      // setup.
      theWebView_ = std::dynamic_pointer_cast<ui::WebView>(view);
      break;
    case Outlet::label:
      label_ = std::dynamic_pointer_cast<ui::Label>(view);
      break;
    case Outlet::activity:
      activity_ = std::dynamic_pointer_cast<ui::ActivityIndicator>(view);
      break;
    case Outlet::TheWebView2:
    // These outlets are accepted but not kept; the Like button arrives through connectLikeButton
    // instead.
    case Outlet::aaactivity:
    case Outlet::socialnetLikeView:
      break;
  }
}

std::function<void()> VantreoViewController::actionNamed(std::string_view selector) {
  // Every returned action holds a weak reference beside the raw this, so a button firing after the
  // controller is gone finds the lock empty and does nothing.
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  auto bind = [weak, this](void (VantreoViewController::*method)()) -> std::function<void()> {
    return [weak, this, method] {
      if (auto alive = weak.lock()) (this->*method)();
    };
  };
  if (selector == "swapViews:") return bind(&VantreoViewController::swapViews);
  if (selector == "alert:") return bind(&VantreoViewController::alert);
  if (selector == "alertm:") return bind(&VantreoViewController::alertm);
  if (selector == "action:") return bind(&VantreoViewController::action);
  // A menu row yields a closure that copies the selector into its own string and navigates by it;
  // a selector found nowhere yields an empty function.
  for (const MenuNavigation& n : menuNavigationTable()) {
    if (n.selector == selector) {
      std::string name(selector);
      return [weak, this, name] {
        if (auto alive = weak.lock()) navigate(name);
      };
    }
  }
  return {};
}

bool VantreoViewController::navigate(std::string_view selector) {
  for (const MenuNavigation& n : menuNavigationTable()) {
    if (n.selector != selector) continue;
    // The screen is made by the class name in the row and presented animated with the row's
    // transition style.
    auto screen = makeScreen(n.screenClass);
    screen->setModalTransitionStyle(n.style);
    presentModalViewController(screen, true);
    return true;
  }
  return false;
}

void VantreoViewController::swapViews() { dismissModalViewControllerAnimated(true); }

void VantreoViewController::showWelcomeOnce() {
  UserDefaults& store = userDefaults();
  // Once the flag is set the welcome never shows again: on first launch it reads false, the alert
  // shows and the flag becomes true.
  if (store.boolForKey(texts::kOneTimeAlertKey)) return;
  // With no delegate, pressing this alert's button never reaches clickedButtonAtIndex, so it does
  // not dismiss a presented screen.
  showAlert(std::string(texts::kProductTitle), texts::welcomeMessage(AppConfig::current()), nullptr,
            texts::kOK);
  // Stored as soon as it shows, so that it never shows twice.
  store.setBool(true, texts::kOneTimeAlertKey);
  store.synchronize();
}

void VantreoViewController::bannerSetUp() { bannerView_ = attachBanner(*this); }

void VantreoViewController::viewDidLoad() {
  const AppConfig& config = AppConfig::current();
  showWelcomeOnce();

  // Set before the first load starts, so that didFinishLoad for the menu page fades the web view
  // in exactly once.
  firstLoad_ = true;
  if (theWebView_) {
    hideUntilFirstLoad({theWebView_.get()}, this);
    freshLoad(*theWebView_, config.menuPageUrl(), this);
    applyWebViewAppearance(*theWebView_);
  }
  applyTitleFont(label_.get());
  ViewController::viewDidLoad();

  if (_socialnetLikeView) {
    _socialnetLikeView->setHref(config.likeTargetUrl());
    _socialnetLikeView->setLayout("box_count");
    _socialnetLikeView->setShowFaces(false);
    // The Like button starts invisible; socialnetLikeViewDidRender fades it in once it has drawn.
    _socialnetLikeView->setAlpha(0);
    _socialnetLikeView->load();
  }
  bannerSetUp();
}

void VantreoViewController::viewDidUnload() {
  ViewController::viewDidUnload();
  _socialnetLikeView.reset();
}

namespace {

// The web, mail, and the app stores the application itself links to (the
// configured store schemes, as the "More Apps" screen and ads use them).
bool leavesForTheDesktop(const std::string& url) {
  // Text that does not parse as a URL never leaves the application.
  auto u = Url::fromString(url);
  if (!u) return false;
  std::string scheme = u->scheme();
  // Lowercased so that, for example, "HTTPS" matches "https" and the configured store schemes.
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  if (scheme == "http" || scheme == "https" || scheme == "mailto") return true;
  const std::vector<std::string>& stores = AppConfig::current().ads.storeSchemes;
  return std::find(stores.begin(), stores.end(), scheme) != stores.end();
}

}  // namespace

bool VantreoViewController::shouldStartLoad(ui::WebView&, const net::UrlRequest& request,
                                            const ui::NavigationAction& action) {
  // Loads of any other navigation type, such as the first load of the menu page, proceed in the
  // web view.
  if (action.type == ui::NavigationType::LinkClicked) {
    // A tapped link leaves the application; the menu page stays. Only a
    // user's own click goes out, and only to a web page, a mail address or
    // an app store: a script on the page cannot make the desktop open anything.
    if (action.userGesture && leavesForTheDesktop(request.urlString()))
      ui::Application::shared().openURL(request.urlString());
    // Every clicked link is refused, including those not opened outside, so the menu page never
    // navigates away.
    return false;
  }
  return true;
}

void VantreoViewController::didStartLoad(ui::WebView&) {
  if (activity_) activity_->startAnimating();
}

void VantreoViewController::didFinishLoad(ui::WebView&) {
  if (firstLoad_) {
    firstLoad_ = false;
    fadeInWebViews({theWebView_.get()});
  }
  if (activity_) activity_->stopAnimating();
}

// The no-internet alert names this controller as delegate, so its button also dismisses any screen
// the menu presents.
void VantreoViewController::didFailLoad(ui::WebView&, ErrorPtr) {
  showAlert(std::string(texts::kNoInternetTitle), std::string(texts::kNoInternetMessage), this,
            texts::kDismiss);
}

// Shared by the about, help and no-internet alerts: index 0, their only button, dismisses whatever
// the menu has presented.
void VantreoViewController::clickedButtonAtIndex(ui::AlertView&, long index) {
  if (index == 0) dismissModalViewControllerAnimated(true);
}

void VantreoViewController::alert() {
  showAlert(std::string(texts::kProductTitle), texts::aboutMessage(AppConfig::current()), this,
            texts::kDismiss);
}

void VantreoViewController::alertm() {
  showAlert(std::string(texts::kStreamingHelpTitle), streamingHelpText(), this, texts::kDismiss);
}

void VantreoViewController::action() {
  auto sheet = std::make_shared<ui::ActionSheet>(
      std::string(texts::kActionMenuTitle), this, std::string(texts::kDismiss), std::string(),
      std::vector<std::string>{std::string(texts::kRequestButton),
                               std::string(texts::kReportButton)});
  // A choice comes back through the ActionSheet overload of clickedButtonAtIndex.
  sheet->showInView(view().get());
}

void VantreoViewController::clickedButtonAtIndex(ui::ActionSheet&, long index) {
  // Only indices 0 (request) and 1 (report) compose mail; any other index does nothing.
  if (index != 0 && index != 1) return;
  // The composer is made before the send check and simply dropped when mail cannot be sent.
  auto composer = std::make_shared<ui::MailComposeViewController>();
  composer->setMailComposeDelegate(this);
  // Without a way to send mail the choice shows nothing.
  if (!ui::MailComposeViewController::canSendMail()) return;
  bool request = index == 0;
  composer->setSubject(std::string(request ? texts::kRequestSubject : texts::kReportSubject));
  composer->setToRecipients({AppConfig::current().contactAddress});
  composer->setMessageBody(std::string(request ? texts::kRequestBody : texts::kReportBody), false);
  presentModalViewController(composer, true);
}

void VantreoViewController::didFinishWithResult(ui::MailComposeViewController&,
                                                ui::MailComposeResult result, ErrorPtr) {
  // The composer is dismissed first; only Sent and Failed then show an alert, and any other result
  // shows nothing.
  dismissModalViewControllerAnimated(true);
  if (result == ui::MailComposeResult::Sent) {
    showAlert(std::string(texts::kMessageSentTitle), texts::messageSentText(AppConfig::current()),
              nullptr, texts::kOK);
  } else if (result == ui::MailComposeResult::Failed) {
    showAlert(std::string(texts::kSendingFailedTitle), std::string(texts::kSendingFailedMessage),
              nullptr, texts::kOK);
  }
}

void VantreoViewController::socialnetLikeViewRequiresLogin() {
  // Without a client the request is ignored; login and logout both come back through the session
  // events and reload the button.
  if (_socialnet) _socialnet->authorize({}, *this);
}

void VantreoViewController::socialnetLikeViewDidRender() {
  if (!_socialnetLikeView) return;
  // Fades the button in after a half-second delay, ending the alpha 0 that viewDidLoad set.
  ui::View::beginAnimations("");
  ui::View::setAnimationDelay(0.5);
  _socialnetLikeView->setAlpha(1);
  ui::View::commitAnimations();
}

void VantreoViewController::socialnetLikeViewDidLike() { logLine(texts::kLikeLogLine); }
void VantreoViewController::socialnetLikeViewDidUnlike() { logLine(texts::kUnlikeLogLine); }

void VantreoViewController::reloadLikeButton() {
  if (!_socialnetLikeView) return;
  // Shown at once, without the fade, and then loaded again for the new session.
  _socialnetLikeView->setAlpha(1);
  _socialnetLikeView->load();
}

void VantreoViewController::snDidLogin() { reloadLikeButton(); }
void VantreoViewController::snDidLogout() { reloadLikeButton(); }

}  // namespace flumora::app
