// The application's banner alone: a 320x50 window whose screen carries the
// banner as the application attaches it, against the ad network named by a
// configuration file. It prints "shown N" each time an ad has shown (the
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
#include "platform/gtk/gtk_backend.h"
#include "platform/ui/application.h"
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

struct BannerOnly : ui::ApplicationDelegate {
  BannerOnly() : ui::ApplicationDelegate({ui::ApplicationCallback::DidFinishLaunching}) {}

  std::shared_ptr<ui::Window> window;
  std::shared_ptr<ui::ViewController> screen;
  std::shared_ptr<AdBannerView> banner;
  std::shared_ptr<Shown> shown = std::make_shared<Shown>();

  bool didFinishLaunchingWithOptions(const Dictionary&) override {
    window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 50));
    screen = std::make_shared<ui::ViewController>("banner");
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    banner = app::attachBanner(*screen);
    banner->setDelegate(shown);
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::vector<ErrorPtr> problems;
  app::AppConfig::setCurrent(app::AppConfig::load(argv[1], &problems));
  for (const ErrorPtr& p : problems)
    std::fprintf(stderr, "%s\n", std::string(p->localizedDescription()).c_str());
  char* programOnly[] = {argv[0], nullptr};
  return gtk::runApplication(1, programOnly, [] { return std::make_shared<BannerOnly>(); });
}
