// The application as it launches, told only where the content site is; it
// prints "loaded" once the menu page has finished loading, then runs on until
// it is stopped (so that the benchmark sees the processes it started).
//
//   flumora_launch_probe CONTENT_ORIGIN

#include <gio/gio.h>

#include <cstdio>

#include "app/app_config.h"
#include "app/tour.h"
#include "app/vantreo_app_delegate.h"
#include "platform/core/run_loop.h"
#include "platform/gtk/gtk_backend.h"

int main(int argc, char** argv) {
  using namespace flumora;
  if (argc != 2) return 2;
  app::AppConfig config = app::AppConfig::defaults();
  config.contentSiteUrl = argv[1];
  app::AppConfig::setCurrent(config);
  char* programOnly[] = {argv[0], nullptr};
  return gtk::runApplication(1, programOnly, [] {
    auto delegate = app::loadMainInterface();
    struct Poll {
      std::shared_ptr<app::VantreoAppDelegate> delegate;
    };
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 2,
        [](gpointer p) -> gboolean {
          auto* poll = static_cast<Poll*>(p);
          auto menu = poll->delegate->viewController();
          if (!menu || !app::pagesLoaded(*menu)) return G_SOURCE_CONTINUE;
          std::printf("loaded\n");
          std::fflush(stdout);
          return G_SOURCE_REMOVE;
        },
        new Poll{delegate}, [](gpointer p) { delete static_cast<Poll*>(p); });
    return delegate;
  });
}
