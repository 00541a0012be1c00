// The application on the GTK backend as the desktop drives it: memory
// pressure from GLib's memory monitor reaches the screens, a launch while
// running brings the window forward, and the device's screen scale is the
// display's.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "../core/temp_dir.h"
#include "platform/core/device.h"
#include "platform/core/log.h"
#include "platform/core/run_loop.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/ui/application.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

using namespace flumora;
using namespace flumora::ui;

namespace {

struct Screen : ViewController {
  Screen() : ViewController("memory screen") {}
  void didReceiveMemoryWarning() override {
    ViewController::didReceiveMemoryWarning();
    ++warnings;
  }
  int warnings = 0;
};

struct Delegate : ApplicationDelegate {
  Delegate() : ApplicationDelegate({ApplicationCallback::DidFinishLaunching}) {}
  bool didFinishLaunchingWithOptions(const Dictionary&) override {
    window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    screen = std::make_shared<Screen>();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    return true;
  }
  std::shared_ptr<Window> window;
  std::shared_ptr<Screen> screen;
};

TEST(ApplicationE2E, MemoryPressureRelaunchAndScaleReachTheApplication) {
  flumora::testing::TempDir dir;
  dir.useForXdg();
  std::vector<std::string> log;
  setLogSink([&](std::string_view line) { log.emplace_back(line); });
  Device::shared().setScreenScale(3);  // not the display's

  auto delegate = std::make_shared<Delegate>();
  bool checked = false;
  char name[] = "application_e2e";
  char* argv[] = {name, nullptr};
  RunLoop::main().performAfterDelay(0, [&] {
    auto* backend = dynamic_cast<gtk::GtkBackend*>(&Backend::current());
    ASSERT_TRUE(backend);
    GtkWindow* top = backend->toplevelOf(*delegate->window);
    ASSERT_TRUE(top);
    ASSERT_TRUE(
        RunLoop::main().runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(top)); }, 10));
    EXPECT_EQ(Device::shared().screenScale(), gtk_widget_get_scale_factor(GTK_WIDGET(top)));

    // What the system's monitor says when memory runs low.
    GMemoryMonitor* monitor = g_memory_monitor_dup_default();
    g_signal_emit_by_name(monitor, "low-memory-warning", G_MEMORY_MONITOR_WARNING_LEVEL_LOW);
    g_object_unref(monitor);
    EXPECT_EQ(delegate->screen->warnings, 1);

    // A second launch reaches the running instance as another activation.
    g_application_activate(g_application_get_default());
    EXPECT_NE(std::find(log.begin(), log.end(), "Launched again: bringing the window forward"),
              log.end());
    EXPECT_EQ(backend->toplevelOf(*delegate->window), top) << "still the one window";
    checked = true;
    g_application_quit(g_application_get_default());
  });
  gtk::runApplication(1, argv, [&] { return delegate; });
  setLogSink(nullptr);
  EXPECT_TRUE(checked);
}

}  // namespace
