// The banner's web-view delegate in WebKit on a virtual display, against the
// ad network's stand-in: the action panel's links pressed with the real
// pointer, and what reached the stand-in read from its request log.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <nlohmann/json.hpp>

#include "../../../platform/core/temp_dir.h"
#include "../../ad_web_view_delegate_doubles.h"
#include "ads/foundation/ad_notification_center.h"
#include "ads/foundation/ad_settings.h"
#include "ads/messages/ad_web_view_delegate_banner.h"
#include "platform/core/log.h"
#include "platform/core/run_loop.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/ui/window.h"
#include "support/real_time.h"
#include "support/service_client.h"
#include "support/service_process.h"
#include "x11_pointer.h"

using namespace flumora;
using namespace flumora::adtest;
using flumora::testing::ServiceProcess;

using flumora::testing::evaluate;
using flumora::testing::waitFor;

namespace {

// One display, backend, window and stand-in for the whole program.
struct World {
  flumora::testing::TempDir dir;
  std::unique_ptr<ServiceProcess> ads;
  std::shared_ptr<gtk::GtkBackend> backend;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<ui::ViewController> root;
  World() {
    dir.useForXdg();
    ads = ServiceProcess::start("flumora-ad-service");
    if (!ads) return;
    AdSettings settings;
    settings.scriptHost = settings.adServerHost = "127.0.0.1:" + std::to_string(ads->port());
    AdSettings::setCurrent(settings);
    backend = std::make_shared<gtk::GtkBackend>();
    ui::Backend::install(backend);
    window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 480));
    root = std::make_shared<ui::ViewController>("e2e root");
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    waitFor([&] { return gtk_widget_get_mapped(GTK_WIDGET(backend->toplevelOf(*window))); }, 10);
  }
  GtkWindow* top() { return backend->toplevelOf(*window); }
};

World& world() {
  static World* w = new World();  // the display outlives every test
  return *w;
}

nlohmann::json control(const std::string& what) {
  auto url = Url::fromString(world().ads->origin() + "/control/" + what);
  flumora::testing::Exchange e = flumora::testing::exchange(net::UrlRequest(url));
  return nlohmann::json::parse(e.body, nullptr, false);
}

// The queries of the logged requests to `path`.
std::vector<std::string> loggedQueries(const std::string& path) {
  std::vector<std::string> out;
  for (const auto& entry : control("log"))
    if (entry.value("path", "") == path) out.push_back(entry.value("query", ""));
  return out;
}

class AdWebViewDelegateE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(w.ads) << "the ad stand-in did not start";
    control("reset");
    previousSink_ = setLogSink([this](std::string_view line) { log.emplace_back(line); });
    AdScreenFactory::setShared(factory);
    loader.root = w.root.get();
    loader.view = std::make_shared<AdWebView>(ui::Rect(0, 0, 320, 50));
    w.root->view()->addSubview(loader.view);
    delegate = AdBannerWebViewDelegate::initWithObjectPrivate(loader);
    // The stand-in's panel: one link for every message an ad page can send.
    loader.state_ = kAdStateRenderingAd;
    loader.view->loadRequest(net::UrlRequest(Url::fromString(
        w.ads->origin() + "/ads/ad?slotname=e2e&format=320x50_mb&creative=actions")));
    ASSERT_TRUE(waitFor([&] { return loader.state_ == kAdStateShowingAd; }));
    waitFor([] { return false; }, 0.3);  // past the 0.15 s after the ad was shown
  }
  void TearDown() override {
    delegate.reset();
    if (loader.view) loader.view->removeFromSuperview();
    AdScreenFactory::setShared(nullptr);
    setLogSink(previousSink_);
  }

  // Presses the panel's link `id` with the pointer.
  void press(const std::string& id) {
    std::string centre =
        evaluate(*loader.view, "(function(){var r=document.getElementById('" + id +
                                   "').getBoundingClientRect();"
                                   "return (r.left+r.width/2)+','+(r.top+r.height/2);})()");
    size_t comma = centre.find(',');
    ASSERT_NE(comma, std::string::npos) << id << " not on the page";
    double x = std::stod(centre.substr(0, comma)), y = std::stod(centre.substr(comma + 1));
    ASSERT_TRUE(clickAt(w.top(), x, y)) << "no X test extension";
  }
  bool logged(std::string_view piece) const {
    for (const auto& line : log)
      if (line.find(piece) != std::string::npos) return true;
    return false;
  }

  World& w = world();
  FakeLoader loader;
  std::shared_ptr<RecordingFactory> factory = std::make_shared<RecordingFactory>();
  std::shared_ptr<AdBannerWebViewDelegate> delegate;
  std::vector<std::string> log;
  LogSink previousSink_;
};

TEST_F(AdWebViewDelegateE2E, PressedClickAndTrackLinksPingWithAndWithoutSignals) {
  press("act-click");
  ASSERT_TRUE(waitFor([] { return !loggedQueries("/track/click").empty(); }));
  press("act-track");
  ASSERT_TRUE(waitFor([] { return !loggedQueries("/track/http").empty(); }));

  std::vector<std::string> clicks = loggedQueries("/track/click");
  ASSERT_EQ(clicks.size(), 1u);
  // The signals module's text rides as a bare item: a real press came first.
  EXPECT_NE(clicks[0].find("&sg1p1d"), std::string::npos) << clicks[0];
  std::vector<std::string> tracks = loggedQueries("/track/http");
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_EQ(tracks[0].find("sg1"), std::string::npos) << tracks[0];
}

TEST_F(AdWebViewDelegateE2E, PressedLinksRunTheirActions) {
  std::vector<std::string> custom;
  AdNotificationCenter::defaultCenter().addObserver(
      this, "adPing", nullptr, [&](const Notification& n) { custom.push_back(n.name); });

  press("act-log");
  ASSERT_TRUE(waitFor([&] { return logged("ad says hello"); }));
  press("act-canopen");
  ASSERT_TRUE(waitFor([] {
    for (const auto& r : control("received"))
      if (r.value("name", "") == "openableURLs") return true;
    return false;
  }));
  press("act-custom");
  ASSERT_TRUE(waitFor([&] { return !custom.empty(); }));
  press("act-browser");
  ASSERT_TRUE(waitFor([&] { return !factory->screens.empty(); }));
  AdNotificationCenter::defaultCenter().removeObserver(this);

  const ScreenRecord& browser = *factory->screens[0];
  EXPECT_EQ(browser.kind, "browser");
  // The click-through, with the click's signals.
  EXPECT_NE(browser.loaded.find("/click?ai="), std::string::npos) << browser.loaded;
  EXPECT_NE(browser.loaded.find("&sg1p1d"), std::string::npos) << browser.loaded;
  EXPECT_EQ(browser.options.supportedOrientations, kAdOrientationPortrait);
  EXPECT_EQ(browser.options.openingWebView.lock(), loader.view);
  EXPECT_TRUE(browser.presented);
}

TEST_F(AdWebViewDelegateE2E, ScriptStartedNavigationsToAnotherSchemeAreRefused) {
  // From a timer of the page's own, long after any press.
  evaluate(*loader.view,
           "setTimeout(function(){window.location.href = 'tel:+15550100';}, 1500); 'armed'");
  ASSERT_TRUE(waitFor([&] { return logged("Refused to open outside the application: tel:"); }))
      << ::testing::PrintToString(log);
  // From the page's orientation handler, which the application calls after
  // every load: the engine reports that navigation as a user's gesture.
  evaluate(*loader.view,
           "window.onorientationchange = function(){ window.location.href = 'sms:+15550100'; };"
           "'set'");
  AdWebViewDelegate::notifyWebViewOfOrientationChange(*loader.view,
                                                      InterfaceOrientation::LandscapeLeft);
  ASSERT_TRUE(waitFor([&] { return logged("Refused to open outside the application: sms:"); }))
      << ::testing::PrintToString(log);
  // The page stays.
  EXPECT_EQ(evaluate(*loader.view, "document.getElementById('act-click') ? 'yes' : 'no'"), "yes");
}

}  // namespace
