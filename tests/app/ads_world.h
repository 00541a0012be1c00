#pragma once

// The application launched in the real web engine against every stand-in
// (content sites, social network, ad network) on ephemeral ports, with the
// ad network's request log at hand. One per test program: the display and
// the services outlive every test.

#include <gtest/gtest.h>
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
#include "encoding/ad_json.h"
#include "platform/core/run_loop.h"
#include "platform/core/temp_dir.h"
#include "platform/gtk/gtk_backend.h"
#include "support/real_time.h"
#include "support/service_client.h"
#include "support/service_process.h"

namespace flumora::testing {

struct AdsWorld {
  TempDir dir;
  std::unique_ptr<ServiceProcess> ads;
  std::unique_ptr<ServiceProcess> social;
  std::unique_ptr<ContentSites> sites;
  std::shared_ptr<gtk::GtkBackend> backend;
  std::shared_ptr<app::VantreoAppDelegate> delegate;

  // `adServiceArgs` go to the ad network's stand-in; `configure` changes
  // the configuration (pointed at the stand-ins) before the launch.
  AdsWorld(std::vector<std::string> adServiceArgs,
           const std::function<void(app::AppConfig&)>& configure) {
    dir.useForXdg();
    ads = ServiceProcess::start("flumora-ad-service", std::move(adServiceArgs));
    social = ServiceProcess::start("flumora-social-service", {"--http"});
    sites = ContentSites::start();
    if (!ads || !social || !sites) return;
    app::AppConfig c = app::AppConfig::defaults();
    sites->configure(c);
    c.social = social::SocialConfig::forService(social->origin());
    c.ads.scriptHost = c.ads.adServerHost = "127.0.0.1:" + std::to_string(ads->port());
    configure(c);
    app::AppConfig::setCurrent(c);

    backend = std::make_shared<gtk::GtkBackend>();
    ui::Backend::install(backend);
    delegate = app::loadMainInterface();
    ui::Application::shared().launch(delegate);
    waitFor(
        [&] { return gtk_widget_get_mapped(GTK_WIDGET(backend->toplevelOf(*delegate->window()))); },
        10);
  }
  bool started() const { return ads && social && sites && delegate; }
  app::VantreoViewController& menu() { return *delegate->viewController(); }

  // What reached the ad network's stand-in, as JSON objects.
  std::vector<Dictionary> requestLog() {
    auto answer = exchange(net::UrlRequest(*Url::fromString(ads->origin() + "/control/log")));
    std::vector<Dictionary> out;
    encoding::Ad_QVJSON json;
    auto value = json.objectWithString(answer.body);
    if (!value || !value->isArray()) return out;
    for (const Value& v : value->array()) {
      if (v.isDictionary()) out.push_back(v.dict());
    }
    return out;
  }
  size_t logged(std::string_view path, std::string_view queryPart = "") {
    size_t n = 0;
    for (const Dictionary& r : requestLog()) {
      std::string query(r.get("query").isString() ? r.get("query").str() : "");
      n += r.get("path").isString() && r.get("path").str() == path &&
           query.find(queryPart) != std::string::npos;
    }
    return n;
  }
  void control(const std::string& pathAndQuery) {
    exchange(net::UrlRequest(*Url::fromString(ads->origin() + "/control/" + pathAndQuery)));
  }
};

}  // namespace flumora::testing
