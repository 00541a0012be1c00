#pragma once

// The application launched in the real web engine on this process's display,
// against the stand-ins a test program asks for, on ephemeral ports. One per
// test program: the display and the services outlive every test.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_config.h"
#include "app/tour.h"
#include "app/vantreo_app_delegate.h"
#include "app/vantreo_view_controller.h"
#include "content_sites.h"
#include "platform/core/log.h"
#include "platform/core/run_loop.h"
#include "platform/core/temp_dir.h"
#include "platform/gtk/gtk_backend.h"
#include "support/real_time.h"
#include "support/service_process.h"

namespace flumora::testing {

struct AppWorld {
  // What a test program launches beside the application.
  struct Options {
    // The social network's stand-in (over plain http: the web engine trusts
    // only the system's authorities).
    bool social = false;
    // The ad network's stand-in with these arguments; none: no ad network.
    std::optional<std::vector<std::string>> adNetwork;
    // The application's log lines kept in `log`.
    bool keepLog = false;
    // Changes the configuration (already pointed at the stand-ins) before the launch.
    std::function<void(app::AppConfig&)> configure;

    Options& withSocial() {
      social = true;
      return *this;
    }
    Options& withAdNetwork(std::vector<std::string> args = {}) {
      adNetwork = std::move(args);
      return *this;
    }
    Options& keepingLog() {
      keepLog = true;
      return *this;
    }
    Options& configuring(std::function<void(app::AppConfig&)> change) {
      configure = std::move(change);
      return *this;
    }
  };

  TempDir dir;
  std::unique_ptr<ServiceProcess> ads;
  std::unique_ptr<ServiceProcess> social;
  std::unique_ptr<ContentSites> sites;
  std::shared_ptr<gtk::GtkBackend> backend;
  std::shared_ptr<app::VantreoAppDelegate> delegate;
  GtkWindow* top = nullptr;
  std::vector<std::string> log;

  explicit AppWorld(const Options& o) : options_(o) {
    dir.useForXdg();
    if (o.keepLog) setLogSink([this](std::string_view line) { log.emplace_back(line); });
    if (o.adNetwork && !(ads = ServiceProcess::start("flumora-ad-service", *o.adNetwork))) return;
    if (o.social && !(social = ServiceProcess::start("flumora-social-service", {"--http"}))) return;
    if (!(sites = ContentSites::start())) return;
    app::AppConfig c = app::AppConfig::defaults();
    sites->configure(c);
    if (social) c.social = social::SocialConfig::forService(social->origin());
    if (ads) c.ads.scriptHost = c.ads.adServerHost = "127.0.0.1:" + std::to_string(ads->port());
    if (o.configure) o.configure(c);
    app::AppConfig::setCurrent(c);

    backend = std::make_shared<gtk::GtkBackend>();
    ui::Backend::install(backend);
    delegate = app::loadMainInterface();
    ui::Application::shared().launch(delegate);
    top = backend->toplevelOf(*delegate->window());
    if (top) waitFor([&] { return gtk_widget_get_mapped(GTK_WIDGET(top)) != 0; }, 10);
  }
  AppWorld(const AppWorld&) = delete;
  AppWorld& operator=(const AppWorld&) = delete;

  // Every stand-in asked for is up and the application launched.
  bool started() const {
    return sites && delegate && top && (ads || !options_.adNetwork) && (social || !options_.social);
  }
  app::VantreoViewController& menu() { return *delegate->viewController(); }
  ui::Window& window() { return *delegate->window(); }

 private:
  Options options_;
};

}  // namespace flumora::testing
