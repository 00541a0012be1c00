// The application with the Movies screen open over its menu, told where the
// stand-ins are by a configuration file. Once the menu's banner has shown an
// ad, it opens the screen; once the screen's banner has shown one too, it
// prints "covered" and runs on until it is stopped, so that the ad requests
// made while the menu is covered can be counted at the ad network.
//
//   flumora_cover_probe CONFIG

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ads/banner/ad_banner_loader.h"
#include "ads/banner/ad_banner_view.h"
#include "ads/foundation/ad_types.h"
#include "app/app_config.h"
#include "app/content_screen.h"
#include "app/vantreo_app_delegate.h"
#include "app/vantreo_view_controller.h"
#include "platform/core/run_loop.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/ui/alert.h"

namespace {

using namespace flumora;

bool showsAd(const std::shared_ptr<AdBannerView>& banner) {
  return banner && banner->loader()->state() == kAdStateShowingAd;
}

struct Probe {
  std::shared_ptr<app::VantreoAppDelegate> delegate;
  bool opened = false;

  void poll() {
    auto menu = delegate->viewController();
    // The first launch's notice waits for an answer: the user reads it first.
    for (auto& alert : ui::AlertView::visibleAlerts()) alert->tapButtonAtIndex(0);
    if (menu && !opened && showsAd(menu->bannerView())) opened = menu->navigate("swapViews2:");
    auto* screen =
        menu ? dynamic_cast<app::ContentScreen*>(menu->presentedViewController()) : nullptr;
    if (screen && showsAd(screen->bannerView())) {
      std::printf("covered\n");
      std::fflush(stdout);
      return;
    }
    RunLoop::main().performAfterDelay(0.1, [this] { poll(); });
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::vector<ErrorPtr> problems;
  app::AppConfig::setCurrent(app::AppConfig::load(argv[1], &problems));
  for (const ErrorPtr& p : problems)
    std::fprintf(stderr, "%s\n", std::string(p->localizedDescription()).c_str());
  auto probe = std::make_shared<Probe>();
  char* programOnly[] = {argv[0], nullptr};
  return gtk::runApplication(1, programOnly, [probe] {
    probe->delegate = app::loadMainInterface();
    RunLoop::main().performAfterDelay(0, [probe] { probe->poll(); });
    return probe->delegate;
  });
}
