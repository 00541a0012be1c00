// The program: reads the configuration, then runs the application on the
// GTK backend; with --tour it walks every screen, saves pictures and exits;
// with --soak it walks the screens round and round for a while.

#include <fcntl.h>
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_config.h"
#include "app/debug_counters.h"
#include "app/mail_setup.h"
#include "app/tour.h"
#include "app/vantreo_app_delegate.h"
#include "platform/core/app_identity.h"
#include "platform/core/device.h"
#include "platform/core/files.h"
#include "platform/core/log.h"
#include "platform/core/run_loop.h"
#include "platform/gtk/fonts.h"
#include "platform/gtk/gtk_backend.h"

namespace {

// Printed by --version beside the build's FLUMORA_APP_VERSION.
constexpr const char* kProductVersion = "3.0";

// A leak on purpose, for showing that a soak catches one: 1 MiB written to
// (so that it is resident) and a descriptor, neither ever given back.
void leakForTheSoak() {
  auto* block = static_cast<char*>(std::malloc(1 << 20));
  if (block) std::memset(block, 1, 1 << 20);
  static std::vector<char*> kept;
  kept.push_back(block);
  (void)::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// Returns `status` so that callers can end main with `return usage(...)`: 0 for --help on stdout,
// 2 for bad options on stderr.
int usage(const char* self, FILE* out, int status) {
  std::fprintf(out,
               "usage: %s [--config FILE] [--tour DIR | --soak SECONDS [--click-every SECONDS]]\n"
               "          [--size WIDTHxHEIGHT] [--text-scale FACTOR] [--debug-counters SECONDS]\n"
               "       %s --help | --version\n"
               "\n"
               "  --config FILE  read FILE instead of $XDG_CONFIG_HOME/%s/flumora.conf\n"
               "  --tour DIR     open every screen in turn, save a picture of each into DIR\n"
               "                 and exit (0 when every page loaded and every picture was saved)\n"
               "  --soak SECONDS walk every screen in a loop for SECONDS, without pictures, then\n"
               "                 exit (0 when the menu's banner shows an ad and no other is left)\n"
               "  --click-every SECONDS\n"
               "                 in a soak, ask for a click on the menu's banner this often\n"
               "                 (a \"soak: click the banner at X Y\" line) and close the ad "
               "screen it opens\n"
               "  --size WIDTHxHEIGHT\n"
               "                 open the window at that size in points (320x480 unless told;\n"
               "                 360x720 is a phone's portrait screen, 720x360 its landscape)\n"
               "  --text-scale FACTOR\n"
               "                 draw text as a desktop's text-scaling factor of FACTOR would\n"
               "                 (0.5 to 3; where the desktop sets one, it is followed anyway)\n"
               "  --debug-counters SECONDS\n"
               "                 print the live banners, web views, timers and connections\n"
               "                 (\"counters: ...\") this often\n"
               "\n"
               "Environment: FLUMORA_EXTRA_CA (a certificate authority to trust).\n"
               "Feedback mail leaves through the [mail] account of the configuration file;\n"
               "without one it goes to the desktop's mail client.\n",
               self, self, flumora::applicationId().c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace flumora;
  std::string configPath;
  std::string tourFolder;
  // Kept apart from tourFolder, since `--tour` with an empty argument still asks for a tour.
  bool touring = false;
  // Zero means the option was not given; every accepted value is above zero.
  double soakSeconds = 0, clickEvery = 0, countersEvery = 0, textScale = 0;
  // A positive number (of seconds, say), or none.
  auto positive = [](const char* text) -> std::optional<double> {
    char* end = nullptr;
    double s = g_ascii_strtod(text, &end);
    // g_ascii_strtod reads a '.' decimal point whatever the locale. This refuses no digits,
    // anything after the number, zero, negatives, NaN (which fails s > 0) and more than 1e9: "1.5"
    // gives 1.5, while "1,5" is refused for its trailing ",5".
    if (end == text || *end || !(s > 0) || s > 1e9) return std::nullopt;
    return s;
  };
  // WIDTHxHEIGHT in points, each from 100 to 10000.
  auto windowSize = [](const char* text) -> std::optional<ScreenSize> {
    int w = 0, h = 0, used = 0;
    // %n stores how many characters the two numbers took, so a non-zero text[used] means trailing
    // text: "360x720" gives 360 and 720 with used = 7, and "360x720px" is refused.
    if (std::sscanf(text, "%dx%d%n", &w, &h, &used) != 2 || text[used]) return std::nullopt;
    if (w < 100 || h < 100 || w > 10000 || h > 10000) return std::nullopt;
    return ScreenSize{double(w), double(h)};
  };
  // An option that takes a value and has no argument after it falls through to the
  // unknown-or-incomplete error. The first bad option, --help or --version ends the program, so
  // later arguments are never read.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--size" && i + 1 < argc) {
      std::optional<ScreenSize> size = windowSize(argv[++i]);
      if (!size) {
        std::fprintf(stderr, "%s: --size takes WIDTHxHEIGHT in points, such as 360x720\n", argv[0]);
        return usage(argv[0], stderr, 2);
      }
      // Applied at once, before the configuration is read or the window opens.
      Device::shared().setScreenSize(*size);
      continue;
    }
    if (a == "--text-scale" && i + 1 < argc) {
      // A non-number becomes 0 and so fails the range check, giving one message for both: "4" and
      // "abc" are both refused.
      textScale = positive(argv[++i]).value_or(0);
      if (!(textScale >= 0.5 && textScale <= 3)) {
        std::fprintf(stderr, "%s: --text-scale takes a factor from 0.5 to 3, such as 1.5\n",
                     argv[0]);
        return usage(argv[0], stderr, 2);
      }
      continue;
    }
    if (a == "--help" || a == "-h") return usage(argv[0], stdout, 0);
    if (a == "--version") {
      std::printf("flumora %s (build %s)\n", kProductVersion, FLUMORA_APP_VERSION);
      return 0;
    }
    if ((a == "--config" || a == "--tour") && i + 1 < argc) {
      (a == "--config" ? configPath : tourFolder) = argv[++i];
      touring = touring || a == "--tour";
      continue;
    }
    // Picks which of the three second counts the value goes to; any other option leaves it null.
    double* target = a == "--soak"             ? &soakSeconds
                     : a == "--click-every"    ? &clickEvery
                     : a == "--debug-counters" ? &countersEvery
                                               : nullptr;
    if (target && i + 1 < argc) {
      std::optional<double> value = positive(argv[++i]);
      if (!value) {
        std::fprintf(stderr, "%s: %s takes a positive number of seconds\n", argv[0], a.c_str());
        return usage(argv[0], stderr, 2);
      }
      *target = *value;
      continue;
    }
    std::fprintf(stderr, "%s: unknown or incomplete option %s\n", argv[0], a.c_str());
    return usage(argv[0], stderr, 2);
  }

  // A file named on the command line is meant to be there; the usual one need not be.
  if (!configPath.empty() && !fileExists(configPath))
    logLine(configPath + ": no such file; running on the defaults");
  // Only without --config: when there is no default path either, the defaults are used and no file
  // is read.
  if (configPath.empty()) configPath = app::AppConfig::defaultPath().value_or("");
  std::vector<ErrorPtr> problems;
  app::AppConfig config =
      configPath.empty() ? app::AppConfig::defaults() : app::AppConfig::load(configPath, &problems);
  // Problems found while loading are logged, and the program goes on with what was read.
  for (const ErrorPtr& p : problems) logLine(p->localizedDescription());
  // The environment wins over the file, so a demo can point at its own authority.
  if (!config.extraCaFile.empty() && !std::getenv("FLUMORA_EXTRA_CA")) {
    // Only an unset variable is filled in; an exported empty one stays, and mailTransportFor then
    // takes the file's value itself.
    g_setenv("FLUMORA_EXTRA_CA", config.extraCaFile.c_str(), TRUE);
  }
  app::AppConfig::setCurrent(config);
  app::setUpMail(config);

  // Checked only after the configuration is loaded and mail is set up, so the configuration's
  // problems are logged even when this conflict ends the run.
  if (touring && soakSeconds > 0) {
    std::fprintf(stderr, "%s: --tour and --soak do not go together\n", argv[0]);
    return usage(argv[0], stderr, 2);
  }
  if (touring) {
    // A folder that cannot be made ends the run with 1, apart from the 2 of a usage error.
    if (ErrorPtr e = createDirectories(tourFolder)) {
      std::fprintf(stderr, "cannot make %s: %s\n", tourFolder.c_str(),
                   std::string(e->localizedDescription()).c_str());
      return 1;
    }
  }

  // GApplication would read our options as its own.
  char* programOnly[] = {argv[0], nullptr};
  // Lives in main's frame, which outlives runApplication, so the by-reference captures below stay
  // valid while the application runs.
  std::shared_ptr<app::Tour> tour;
  int tourStatus = 0;
  int status =
      gtk::runApplication(1, programOnly, [&]() -> std::shared_ptr<ui::ApplicationDelegate> {
        if (textScale > 0) gtk::setTextScale(textScale);
        auto delegate = app::loadMainInterface();
        if (countersEvery > 0) app::printDebugCountersEvery(countersEvery);
        if (touring || soakSeconds > 0) {
          // The tour begins once the launch has put the menu on screen.
          RunLoop::main().performAfterDelay(0, [&, delegate] {
            app::Tour::Options options;
            options.folder = tourFolder;
            if (touring) {
              // Only a tour sets this; a soak leaves it empty, and Tour then records stops without
              // pictures.
              options.screenshot = [delegate](const std::string& path) -> ErrorPtr {
                // Fails with code 1 in "org.flumora.tour" when the backend is not the GTK one or
                // there is no window yet.
                auto* backend = dynamic_cast<gtk::GtkBackend*>(&ui::Backend::current());
                if (!backend || !delegate->window())
                  return Error::make("org.flumora.tour", 1, "no window to picture");
                return backend->screenshot(*delegate->window(), path);
              };
            }
            options.soakSeconds = soakSeconds;
            options.clickEvery = clickEvery;
            // roundStarted is set only with --debug-counters, so the round lines and
            // FLUMORA_SOAK_LEAK both need it.
            if (countersEvery > 0) {
              // FLUMORA_SOAK_LEAK=1 makes every round keep 1 MiB and one
              // descriptor for good: the soak's checks must then fail.
              bool leak = soakSeconds > 0 && g_strcmp0(g_getenv("FLUMORA_SOAK_LEAK"), "1") == 0;
              options.roundStarted = [leak](int round) {
                if (leak) leakForTheSoak();
                std::printf("soak: round %d on the menu: %s\n", round,
                            app::describe(app::debugCounters()).c_str());
                std::fflush(stdout);
              };
            }
            // Records the result and quits the default application, which lets runApplication
            // return.
            options.done = [&](bool ok) {
              tourStatus = ok ? 0 : 1;
              if (GApplication* a = g_application_get_default()) g_application_quit(a);
            };
            tour = app::Tour::start(*delegate->viewController(), options);
          });
        }
        return delegate;
      });
  // A failing application status wins; otherwise the tour's counts. A clean exit with a failed
  // tour gives 1, and without a tour tourStatus stays 0.
  return status != 0 ? status : tourStatus;
}
