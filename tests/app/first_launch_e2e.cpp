// A fresh first launch of the application through its real launch path, in
// the real toolkit on a virtual display: the welcome notice is on screen
// over the menu (in the window, drawn, in the picture), and its one-time
// mark is on disk once it shows.

#include <cairo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <string>

#include "app/app_config.h"
#include "app/vantreo_app_delegate.h"
#include "content_sites.h"
#include "platform/core/app_identity.h"
#include "platform/core/files.h"
#include "platform/core/run_loop.h"
#include "platform/core/temp_dir.h"
#include "platform/core/user_defaults.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/view_peer.h"
#include "platform/ui/alert.h"

using namespace flumora;
using namespace flumora::app;

namespace {

struct Pixel {
  int r, g, b;
};

// The colour at (x, y) of a picture saved by the backend.
std::optional<Pixel> pixelAt(const std::string& png, int x, int y) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  std::optional<Pixel> out;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS && x >= 0 && y >= 0 &&
      x < cairo_image_surface_get_width(s) && y < cairo_image_surface_get_height(s)) {
    cairo_surface_flush(s);
    const unsigned char* row =
        cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    uint32_t argb = reinterpret_cast<const uint32_t*>(row)[x];
    out = Pixel{int((argb >> 16) & 0xff), int((argb >> 8) & 0xff), int(argb & 0xff)};
  }
  cairo_surface_destroy(s);
  return out;
}

// The launched application, kept for the life of the process as the
// application keeps its delegate: the toolkit's windows must not go at exit.
struct Launch {
  flumora::testing::TempDir dir;
  std::unique_ptr<flumora::testing::ContentSites> sites;
  std::shared_ptr<gtk::GtkBackend> backend;
  std::shared_ptr<VantreoAppDelegate> delegate;
  std::string marks;
};

void settle(double seconds) {
  bool over = false;
  RunLoop::main().performAfterDelay(seconds, [&] { over = true; });
  RunLoop::main().runUntil([&] { return over; }, seconds + 5);
}

TEST(FirstLaunchE2E, WelcomeNoticeIsOnScreenAndRememberedOnceShown) {
  Launch& l = *new Launch();
  l.dir.useForXdg();
  l.sites = flumora::testing::ContentSites::start();
  ASSERT_TRUE(l.sites) << "the content sites' stand-in did not start";
  AppConfig c = AppConfig::defaults();
  c.contentSiteUrl = l.sites->origin("content");
  c.socialWebUrl = l.sites->origin("social");
  AppConfig::setCurrent(c);

  l.marks = *configDirectory() + "/defaults.plist";
  ASSERT_FALSE(fileExists(l.marks)) << "a fresh first launch";

  l.backend = std::make_shared<gtk::GtkBackend>();
  ui::Backend::install(l.backend);
  l.delegate = loadMainInterface();
  ui::Application::shared().launch(l.delegate);
  ui::Window& window = *l.delegate->window();
  GtkWidget* top = GTK_WIDGET(l.backend->toplevelOf(window));
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return gtk_widget_get_mapped(top); }, 10));

  auto alerts = ui::AlertView::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  std::shared_ptr<ui::AlertView> notice = alerts[0];
  EXPECT_EQ(notice->title(), "Flumora");
  // In the window, over the menu, and drawn by the toolkit.
  EXPECT_EQ(notice->window(), &window);
  ASSERT_TRUE(notice->superview());
  EXPECT_EQ(notice->superview()->subviews().back(), notice) << "topmost";
  GtkWidget* widget = gtk::GtkViewPeer::of(*notice).widget();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return gtk_widget_get_mapped(widget); }, 5));
  EXPECT_TRUE(UserDefaults::openAtPath(l.marks)->boolForKey("didShowOneTimeAlert"));

  // The picture shows the notice's dark blue panel, once it has faded in
  // (the window may not have drawn a frame at the first try).
  const std::string png = l.dir / "welcome.png";
  ErrorPtr error;
  for (int attempt = 0; attempt < 10; ++attempt) {
    settle(0.6);
    if (!(error = l.backend->screenshot(window, png))) break;
  }
  ASSERT_EQ(error, nullptr) << error->localizedDescription();
  ui::Rect f = notice->frame();
  auto panel = pixelAt(png, int(f.x() + 8), int(f.y() + f.height() / 2));
  ASSERT_TRUE(panel);
  EXPECT_LT(panel->r, 40);
  EXPECT_LT(panel->g, 50);
  EXPECT_GT(panel->b, 55);
  EXPECT_LT(panel->b, 110);

  notice->tapButtonAtIndex(0);
  EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
  EXPECT_EQ(notice->superview(), nullptr);
}

}  // namespace
