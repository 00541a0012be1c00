// The application's banner alone: a 320x50 window on the application's
// toolkit backend whose screen carries the banner as the application
// attaches it, against the ad network named by a configuration file. It
// prints "shown N" each time an ad has shown (the
// first load, then each refresh the loader makes by itself), and runs until
// it is stopped.
//
//   flumora_refresh_probe CONFIG

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ads/banner/ad_banner_view.h"
#include "ads/foundation/ad_delegates.h"
#include "app/app_config.h"
#include "app/banner_attachment.h"
#include "platform/core/run_loop.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace {

using namespace flumora;

struct Shown : AdBannerViewDelegate {
  Shown() : AdBannerViewDelegate({AdBannerViewCallback::DidReceiveAd}) {}
  void adViewDidReceiveAd(AdBannerView&) override {
    std::printf("shown %d\n", ++count);
    std::fflush(stdout);
  }
  int count = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::vector<ErrorPtr> problems;
  app::AppConfig::setCurrent(app::AppConfig::load(argv[1], &problems));
  for (const ErrorPtr& p : problems)
    std::fprintf(stderr, "%s\n", std::string(p->localizedDescription()).c_str());
  // The toolkit backend without the application around it: the application
  // starts a page process for its menu early, which a banner alone would
  // leave idle beside it.
  auto backend = std::make_shared<gtk::GtkBackend>();
  ui::Backend::install(backend);
  auto window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 50));
  auto screen = std::make_shared<ui::ViewController>("banner");
  window->setRootViewController(screen);
  window->makeKeyAndVisible();
  auto shown = std::make_shared<Shown>();
  auto banner = app::attachBanner(*screen);
  banner->setDelegate(shown);
  RunLoop::main().run();
  return 0;
}
