#pragma once

// The full-screen ad screens on the simulated backend: a menu as the window's
// root that already shows a content screen (as the application does when a
// banner on a content screen is tapped), a recorder of the two full-screen
// notifications and of what the host hears through the delegate manager.

#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../platform/core/temp_dir.h"
#include "ads/banner/ad_banner_view.h"
#include "ads/foundation/ad_delegate_manager.h"
#include "ads/foundation/ad_statistics.h"
#include "ads/foundation/ad_types.h"
#include "ads/screens/ad_view_controller.h"
#include "platform/core/notification_center.h"
#include "platform/core/run_loop.h"
#include "platform/core/user_defaults.h"
#include "platform/sim/sim_backend.h"
#include "platform/ui/application.h"
#include "platform/ui/view_controller.h"

namespace flumora::testing {

// What the host's banner delegate hears.
struct HostEvents : AdBannerViewDelegate {
  HostEvents()
      : AdBannerViewDelegate(
            {AdBannerViewCallback::WillPresentScreen, AdBannerViewCallback::WillDismissScreen,
             AdBannerViewCallback::DidDismissScreen, AdBannerViewCallback::WillLeaveApplication}) {}
  void adViewWillPresentScreen(AdBannerView&) override { events.push_back("willPresentScreen"); }
  void adViewWillDismissScreen(AdBannerView&) override { events.push_back("willDismissScreen"); }
  void adViewDidDismissScreen(AdBannerView&) override { events.push_back("didDismissScreen"); }
  void adViewWillLeaveApplication(AdBannerView&) override {
    events.push_back("willLeaveApplication");
  }
  std::vector<std::string> events;
};

class AdScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.useForXdg();
    AdStatistics::setSharedUserDefaults(UserDefaults::openAtPath(dir / "defaults.plist"));
    env.window().setRootViewController(menu);
    menu->presentModalViewController(content, false);
    manager->setBannerDelegate(host);
    manager->setAdView(banner.get());
    for (auto name :
         {AdViewControllerWillPresentFullScreen, AdViewControllerDidRelinquishFullScreen}) {
      NotificationCenter::defaultCenter().addObserver(
          this, std::string(name), nullptr,
          [this](const Notification& n) { posted.push_back(n.name); });
    }
    ui::Application::shared().setStatusBarHidden(false);
    ui::Application::shared().setIdleTimerDisabled(false);
  }
  void TearDown() override {
    // The count of open screens is the process's: leave none up for the next test.
    while (auto* top = dynamic_cast<AdViewController*>(env.window().topViewController())) {
      if (!top->isPresented()) break;
      top->relinquishScreen();
      env.advance(1);
    }
    EXPECT_EQ(AdViewController::openScreenCount(), 0);
    NotificationCenter::defaultCenter().removeObserver(this);
    AdStatistics::releaseSharedStatistics();
  }

  // Presents from `from` and lets the transition finish.
  template <class Screen>
  void present(Screen& screen, ui::ViewController& from) {
    screen.presentFromViewController(&from);
    env.advance(1);
  }
  // Ends the pass the test's own calls ran in (what a press does in the
  // application), releasing what was kept until then.
  void endPass() {
    env.runPending();
    g_main_context_iteration(RunLoop::main().context(), false);
  }
  // What the host heard, then forgotten.
  std::vector<std::string> heard() {
    endPass();
    return std::exchange(host->events, {});
  }
  std::vector<std::string> notices() { return std::exchange(posted, {}); }

  flumora::testing::TempDir dir;
  sim::Environment env;
  std::shared_ptr<ui::ViewController> menu = std::make_shared<ui::ViewController>();
  std::shared_ptr<ui::ViewController> content = std::make_shared<ui::ViewController>();
  // The host hears of the screens as the delegate of a banner.
  std::shared_ptr<AdBannerView> banner = std::make_shared<AdBannerView>();
  std::shared_ptr<AdDelegateManager> manager = AdDelegateManager::create();
  std::shared_ptr<HostEvents> host = std::make_shared<HostEvents>();
  std::vector<std::string> posted;
};

}  // namespace flumora::testing
