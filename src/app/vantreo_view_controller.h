#pragma once

// The main menu: the news page of the content site, the Like button for the
// application's page on the social network, the buttons that open the
// content screens, the notices and the feedback mail.

#include <memory>
#include <string>
#include <string_view>

#include "ads/banner/ad_banner_view.h"
#include "app/layouts.h"
#include "app/like_attachment.h"
#include "platform/core/user_defaults.h"
#include "platform/ui/alert.h"
#include "platform/ui/controls.h"
#include "platform/ui/mail_composer.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/web_view.h"

namespace flumora::app {

// One row of the menu's navigation: the action, the screen it opens, how.
struct MenuNavigation {
  std::string_view selector;
  std::string_view screenClass;
  ui::ModalTransitionStyle style;
};
const std::vector<MenuNavigation>& menuNavigationTable();

class VantreoViewController : public ui::ViewController,
                              public ui::WebViewDelegate,
                              public ui::AlertViewDelegate,
                              public ui::ActionSheetDelegate,
                              public ui::MailComposeDelegate,
                              public LikeButtonEvents,
                              public SessionEvents,
                              public LayoutOwner {
 public:
  // Made from the main interface; creates the social-network client.
  VantreoViewController();
  ~VantreoViewController() override;

  // The store the welcome flag lives in (default: the standard user defaults).
  static void useUserDefaults(std::shared_ptr<UserDefaults> store);

  const std::shared_ptr<LoginClient>& socialnet() const { return _socialnet; }
  const std::shared_ptr<AdBannerView>& bannerView() const { return bannerView_; }
  const std::shared_ptr<ui::WebView>& theWebView() const { return theWebView_; }
  const std::shared_ptr<ui::Label>& label() const { return label_; }
  const std::shared_ptr<ui::ActivityIndicator>& activity() const { return activity_; }
  const std::shared_ptr<LikeButton>& socialnetLikeView() const { return _socialnetLikeView; }
  void setSocialnetLikeView(std::shared_ptr<LikeButton> view) {
    _socialnetLikeView = std::move(view);
  }
  bool firstLoad() const { return firstLoad_; }

  // Navigation: each opens a new screen (menuNavigationTable()).
  void swapViews2() { navigate("swapViews2:"); }
  void swapViews3() { navigate("swapViews3:"); }
  void swapViews4() { navigate("swapViews4:"); }
  void swapViews5() { navigate("swapViews5:"); }
  void swapViews6() { navigate("swapViews6:"); }
  void swapViews7() { navigate("swapViews7:"); }
  void swapViews10() { navigate("swapViews10:"); }
  void swapViews11() { navigate("swapViews11:"); }
  void swapViews12() { navigate("swapViews12:"); }
  void swapViews14() { navigate("swapViews14:"); }
  void swapViews15() { navigate("swapViews15:"); }
  void swapViews16() { navigate("swapViews16:"); }
  void swapViews17() { navigate("swapViews17:"); }
  void swapViewsm3() { navigate("swapViewsm3:"); }
  void swapViewsm4() { navigate("swapViewsm4:"); }
  // Opens the screen of that navigation row; false for an unknown selector.
  bool navigate(std::string_view selector);
  // Dismisses the screen the menu presents, if any.
  void swapViews();

  // Notices and feedback.
  void alert();
  void alertm();
  void action();

  // ViewController
  void viewDidLoad() override;
  void viewDidUnload() override;

  // WebViewDelegate
  bool shouldStartLoad(ui::WebView& webView, const net::UrlRequest& request,
                       const ui::NavigationAction& action) override;
  void didStartLoad(ui::WebView& webView) override;
  void didFinishLoad(ui::WebView& webView) override;
  void didFailLoad(ui::WebView& webView, ErrorPtr error) override;

  // AlertViewDelegate: the about and help notices and the no-internet alert.
  void clickedButtonAtIndex(ui::AlertView& alert, long index) override;
  // ActionSheetDelegate: the action menu.
  void clickedButtonAtIndex(ui::ActionSheet& sheet, long index) override;
  // MailComposeDelegate
  void didFinishWithResult(ui::MailComposeViewController& controller, ui::MailComposeResult result,
                           ErrorPtr error) override;

  // LikeButtonEvents
  void socialnetLikeViewRequiresLogin() override;
  void socialnetLikeViewDidRender() override;
  void socialnetLikeViewDidLike() override;
  void socialnetLikeViewDidUnlike() override;

  // SessionEvents
  void snDidLogin() override;
  void snDidLogout() override;

  // LayoutOwner
  void connectOutlet(Outlet outlet, const ui::ViewPtr& view) override;
  void connectLikeButton(std::shared_ptr<LikeButton> button) override {
    _socialnetLikeView = std::move(button);
  }
  std::function<void()> actionNamed(std::string_view selector) override;

 private:
  void showWelcomeOnce();
  void bannerSetUp();
  void reloadLikeButton();

  std::shared_ptr<LoginClient> _socialnet;
  std::shared_ptr<AdBannerView> bannerView_;
  std::shared_ptr<ui::WebView> theWebView_;
  bool firstLoad_ = false;
  std::shared_ptr<ui::Label> label_;
  std::shared_ptr<ui::ActivityIndicator> activity_;
  std::shared_ptr<LikeButton> _socialnetLikeView;
};

// The help text of the streaming notice, from the application's resources
// (empty when the resource is missing).
std::string streamingHelpText();

}  // namespace flumora::app
