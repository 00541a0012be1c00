// The application in the real web engine on a virtual display, against the
// stand-in content sites and social network: the menu page, every screen and
// its way back, the Like button with a login through the dialog, and the
// no-internet alert once the content sites are gone. The tests share one
// launch and run in the order written.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/app_config.h"
#include "app/content_screen.h"
#include "app/page_loading.h"
#include "app/tour.h"
#include "app/vantreo_app_delegate.h"
#include "app/vantreo_view_controller.h"
#include "app_world.h"
#include "likebutton/socialnet_like_view.h"
#include "platform/core/log.h"
#include "platform/core/run_loop.h"
#include "platform/core/temp_dir.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/ui/alert.h"
#include "social/sn_login_dialog.h"
#include "support/real_time.h"
#include "support/service_process.h"

using namespace flumora;
using namespace flumora::app;

using flumora::testing::evaluate;
using flumora::testing::settle;
using flumora::testing::waitFor;

namespace {

struct World : flumora::testing::AppWorld {
  World() : AppWorld(Options().withSocial().keepingLog()) {}
};

World& world() {
  static World* w = new World();  // outlives every test
  return *w;
}

class AppE2E : public ::testing::Test {
 protected:
  World& w = world();
  void SetUp() override {
    ASSERT_TRUE(w.social) << "the social network's stand-in did not start";
    ASSERT_TRUE(w.sites) << "the content sites' stand-in did not start";
    ASSERT_TRUE(w.delegate);
  }
  // A picture for a person to look at, when the run asks for them.
  void picture(const std::string& name) {
    if (const char* folder = std::getenv("FLUMORA_SCREENSHOT_DIR")) {
      g_mkdir_with_parents(folder, 0755);
      if (ErrorPtr e = w.backend->screenshot(*w.delegate->window(),
                                             std::string(folder) + "/app-" + name + ".png")) {
        std::fprintf(stderr, "no picture %s: %s\n", name.c_str(),
                     std::string(e->localizedDescription()).c_str());
      }
    }
  }
  size_t logged(const std::string& line) {
    return size_t(std::count(w.log.begin(), w.log.end(), line));
  }
};

TEST_F(AppE2E, MenuPageLoadsAndFadesIn) {
  VantreoViewController& menu = w.menu();
  // A first launch: the welcome notice is up.
  ASSERT_TRUE(waitFor([] { return !ui::AlertView::visibleAlerts().empty(); }, 5));
  EXPECT_EQ(ui::AlertView::visibleAlerts()[0]->title(), "Flumora");
  ui::AlertView::visibleAlerts()[0]->tapButtonAtIndex(0);

  ASSERT_TRUE(waitFor([&] { return pagesLoaded(menu); })) << "the menu page did not load";
  settle(0.5);
  EXPECT_EQ(menu.theWebView()->presentation().alpha, 1);
  EXPECT_EQ(evaluate(*menu.theWebView(), "document.title"), "Flumora News");
  EXPECT_FALSE(menu.activity()->isAnimating());
  picture("menu");
}

TEST_F(AppE2E, EachMenuButtonOpensItsScreenWithItsPageAndReturns) {
  VantreoViewController& menu = w.menu();
  for (const MenuNavigation& row : menuNavigationTable()) {
    SCOPED_TRACE(std::string(row.screenClass));
    ASSERT_TRUE(menu.navigate(row.selector));
    ASSERT_TRUE(waitFor([&] {
      return menu.presentedViewController() && pagesLoaded(*menu.presentedViewController());
    })) << "its page did not load";
    auto* screen = dynamic_cast<ContentScreen*>(menu.presentedViewController());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->row().className, row.screenClass);
    if (screen->theWebView()) {
      // The page that came is the screen's own.
      std::string location = evaluate(*screen->theWebView(), "window.location.href");
      EXPECT_EQ(location, screen->homeURL());
      EXPECT_FALSE(evaluate(*screen->theWebView(), "document.body ? document.body.textContent : ''")
                       .empty());
    }
    settle(0.5);
    picture(std::string(row.screenClass));
    screen->perform(row.screenClass == "SeventhViewController" ? "swapViewsMain:" : "swapViews:");
    ASSERT_TRUE(waitFor([&] { return menu.presentedViewController() == nullptr; }, 5));
  }
}

TEST_F(AppE2E, LikeButtonRendersAndLikesAfterALoginThroughTheDialog) {
  VantreoViewController& menu = w.menu();
  auto view =
      std::dynamic_pointer_cast<likebutton::SocialnetLikeView>(menu.socialnetLikeView()->view());
  ASSERT_TRUE(view);
  ASSERT_TRUE(waitFor([&] { return view->presentation().alpha == 1; }))
      << "the button never rendered";
  auto press = [&] {
    evaluate(view->webView(), "document.querySelector('.sn-like-button').click(); 'ok'");
  };

  // Nobody is logged in: the button asks, the login dialog opens.
  press();
  std::shared_ptr<social::SNLoginDialog> dialog;
  ASSERT_TRUE(waitFor([&] {
    for (const auto& v : w.delegate->window()->subviews()) {
      if (auto d = std::dynamic_pointer_cast<social::SNLoginDialog>(v)) dialog = d;
    }
    return dialog && dialog->title() == "Log In";
  })) << "no login dialog";
  picture("login-dialog");
  view->setAlpha(0);  // to see the reload make it visible again
  evaluate(dialog->webView(),
           "document.getElementById('email').value = 'ann@example.com';"
           "document.getElementById('pass').value = 'demo';"
           "document.querySelector('button[name=login]').click(); 'sent'");
  ASSERT_TRUE(waitFor([&] { return !dialog->window(); })) << "the dialog did not close";
  EXPECT_EQ(view->alpha(), 1) << "a login shows the button again at once";

  // The reloaded button knows the session: like, then unlike.
  ASSERT_TRUE(waitFor([&] {
    return evaluate(view->webView(), "document.querySelector('.sn-like-button') ? 'yes' : ''") ==
           "yes";
  }));
  size_t likes = logged("Like socialnet"), unlikes = logged("Unlike socialnet");
  press();
  ASSERT_TRUE(waitFor([&] { return logged("Like socialnet") > likes; })) << "no like";
  settle(0.5);
  picture("liked");
  press();
  ASSERT_TRUE(waitFor([&] { return logged("Unlike socialnet") > unlikes; })) << "no unlike";
}

TEST_F(AppE2E, WithTheContentSitesGoneALoadShowsTheNoInternetAlert) {
  VantreoViewController& menu = w.menu();
  w.sites->stop();
  ASSERT_TRUE(menu.navigate("swapViews6:"));
  ASSERT_TRUE(waitFor([&] { return menu.presentedViewController() != nullptr; }, 5));
  freshLoad(*menu.theWebView(), AppConfig::current().menuPageUrl(), &menu);
  ASSERT_TRUE(waitFor([] {
    auto alerts = ui::AlertView::visibleAlerts();
    return !alerts.empty() && alerts.back()->title() == "OOOPS! :(";
  })) << "no alert";
  picture("no-internet");
  // Its "Dismiss" also takes the open screen away.
  ui::AlertView::visibleAlerts().back()->tapButtonAtIndex(0);
  EXPECT_TRUE(waitFor([&] { return menu.presentedViewController() == nullptr; }, 5));
}

}  // namespace
