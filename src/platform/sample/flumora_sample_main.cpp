// flumora-sample [URL]: the sample screen in the application window.
// With FLUMORA_SAMPLE_SCREENSHOT=<file.png> it writes the window to that file
// once the page has loaded, and quits.

#include <cstdio>
#include <cstdlib>

#include "platform/core/run_loop.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/sample/sample_screen.h"
#include "platform/ui/window.h"

using namespace flumora;

namespace {

// Builds the window and sample screen at launch and, when asked, takes one screenshot and exits.
struct SampleDelegate : ui::ApplicationDelegate {
  explicit SampleDelegate(std::string url)
      : ApplicationDelegate({ui::ApplicationCallback::DidFinishLaunching}), url(std::move(url)) {}
  bool didFinishLaunchingWithOptions(const Dictionary&) override {
    window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 480));
    window->setBackgroundColor(ui::Color::black());
    screen = std::make_shared<sample::SampleViewController>(url);
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    // An unset or empty variable leaves the sample running normally.
    if (const char* shot = std::getenv("FLUMORA_SAMPLE_SCREENSHOT"); shot && *shot)
      watchForScreenshot(shot);
    return true;
  }
  void watchForScreenshot(std::string path) {
    timer = RunLoop::main().scheduleTimer(0.2, true, [this, path](Timer& t) {
      // Polls every 0.2 seconds until firstLoad turns false or 150 polls (about 30 seconds) pass,
      // then waits one second more before capturing; exit status is 0 on success and 1 without a
      // GTK backend or on a failed capture.
      if (screen->firstLoad() && ++waited < 150) return;
      t.invalidate();
      RunLoop::main().performAfterDelay(1.0, [this, path] {
        auto* backend = dynamic_cast<gtk::GtkBackend*>(&ui::Backend::current());
        ErrorPtr e = backend ? backend->screenshot(*window, path)
                             : Error::make("sample", 1, "no GTK backend");
        std::printf("%s %s\n", e ? "screenshot failed:" : "screenshot:",
                    e ? e->description().c_str() : path.c_str());
        std::exit(e ? 1 : 0);
      });
    });
  }
  std::string url;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<sample::SampleViewController> screen;
  TimerPtr timer;
  int waited = 0;
};

}  // namespace

int main(int argc, char** argv) {
  // Without an argument the screen shows its built-in page.
  std::string url = argc > 1 ? argv[1] : "";
  // GTK would take the URL for a file to open.
  int gtkArgc = 1;
  return gtk::runApplication(gtkArgc, argv,
                             [url] { return std::make_shared<SampleDelegate>(url); });
}
