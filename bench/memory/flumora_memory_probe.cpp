// The application with its menu, told where the stand-ins are by a
// configuration file. Once the menu page, the Like button and the banner's ad
// have shown and a few seconds have passed, it writes each of its web views'
// documents into a folder (N.html, with N.url holding the page's address,
// N.size its width and height, and N.outside present for content from
// outside) and prints "settled N"; then it runs on until it is stopped, so
// that its memory can be read.
//
//   flumora_memory_probe CONFIG FOLDER

#include <gio/gio.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ads/banner/ad_banner_loader.h"
#include "ads/banner/ad_banner_view.h"
#include "ads/foundation/ad_types.h"
#include "app/app_config.h"
#include "app/tour.h"
#include "app/vantreo_app_delegate.h"
#include "app/vantreo_view_controller.h"
#include "platform/core/run_loop.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/ui/web_view.h"
#include "platform/ui/window.h"

namespace {

using namespace flumora;
constexpr double kSettle = 5.0;

void collectWebViews(ui::View& view, std::vector<ui::WebView*>& out) {
  if (auto* web = dynamic_cast<ui::WebView*>(&view)) out.push_back(web);
  for (const auto& sub : view.subviews()) collectWebViews(*sub, out);
}

bool menuSettled(app::VantreoViewController& menu) {
  auto like = menu.socialnetLikeView();
  auto banner = menu.bannerView();
  return app::pagesLoaded(menu) && (!like || like->view()->alpha() == 1) &&
         (!banner || banner->loader()->state() == kAdStateShowingAd);
}

struct Probe {
  std::shared_ptr<app::VantreoAppDelegate> delegate;
  std::string folder;
  std::vector<ui::WebView*> views;
  size_t written = 0;

  void poll() {
    auto menu = delegate->viewController();
    if (!menu || !menuSettled(*menu)) {
      RunLoop::main().performAfterDelay(0.1, [this] { poll(); });
      return;
    }
    RunLoop::main().performAfterDelay(kSettle, [this] { dump(); });
  }

  void dump() {
    collectWebViews(*delegate->window(), views);
    for (size_t i = 0; i < views.size(); ++i) {
      ui::WebView* web = views[i];
      std::string base = folder + "/" + std::to_string(i);
      std::ofstream(base + ".url") << web->request().urlString() << "\n";
      ui::Rect f = web->frame();
      std::ofstream(base + ".size") << int(f.size.width) << " " << int(f.size.height) << "\n";
      // Content from outside has a network session of its own: so does the
      // smallest program's view of it.
      if (web->contentSource() == ui::WebContentSource::Outside) std::ofstream(base + ".outside");
      web->evaluateScript("document.documentElement.outerHTML", [this, base](std::string html) {
        std::ofstream(base + ".html") << html;
        if (++written == views.size()) {
          std::printf("settled %zu\n", views.size());
          std::fflush(stdout);
        }
      });
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::vector<ErrorPtr> problems;
  app::AppConfig::setCurrent(app::AppConfig::load(argv[1], &problems));
  for (const ErrorPtr& p : problems)
    std::fprintf(stderr, "%s\n", std::string(p->localizedDescription()).c_str());
  auto probe = std::make_shared<Probe>();
  probe->folder = argv[2];
  char* programOnly[] = {argv[0], nullptr};
  return gtk::runApplication(1, programOnly, [probe] {
    probe->delegate = app::loadMainInterface();
    RunLoop::main().performAfterDelay(0, [probe] { probe->poll(); });
    return probe->delegate;
  });
}
