// Launch time: from process start to the menu page finished loading, less
// the launch's mandated 2.0 s pause, beside the smallest WebKitGTK program
// loading the same page in a window of the same size. Both run in turn
// against the content stand-in, each with fresh settings folders; medians
// of several runs and their ratio are printed. Without a display it runs
// itself on a virtual X server.

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "scratch_home.h"
#include "support/service_process.h"
#include "virtual_display.h"

namespace {

using flumora::testing::ChildProcess;
constexpr double kLaunchPause = 2.0;
constexpr int kRuns = 7;

std::string helper(const std::string& name) {
  char* self = g_file_read_link("/proc/self/exe", nullptr);
  std::string dir = std::filesystem::path(self).parent_path().string();
  g_free(self);
  return dir + "/launch-helpers/" + name;
}

// Seconds from starting the program to its "loaded" line; negative when it
// never said it. The program runs in a home of its own, removed once it and
// every process it started have ended.
double timeToLoaded(std::vector<std::string> argv) {
  flumora::bench::ScratchHome home("flumora-launch");
  if (!home.valid()) return -1;
  auto start = std::chrono::steady_clock::now();
  auto child = ChildProcess::start(
      std::move(argv), [](const std::string& l) { return l == "loaded"; }, 60);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  bool loaded = child != nullptr;
  if (child) {
    // The program waits to be stopped, so that what it started is still in sight.
    std::vector<pid_t> helpers = flumora::bench::descendantsOf(child->pid());
    child.reset();
    flumora::bench::waitForEnd(helpers);
  }
  home.remove();
  return loaded ? seconds : -1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (!flumora::bench::ensureDisplay(argc, argv)) return 1;
  flumora::bench::RuntimeFolder runtime;
  std::string origin;
  auto sites = ChildProcess::start(
      {std::string(FLUMORA_BINARY_DIR) + "/flumora-content-service", "--site", "content=0"},
      [&](const std::string& l) {
        if (l.rfind("listening content ", 0) == 0) origin = l.substr(18);
        return l == "ready";
      },
      20);
  if (!sites || origin.empty()) {
    std::printf("launch: the content stand-in did not start\n");
    return 1;
  }
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  const std::string page = origin + "/quellbar/secha/examples/news.html";

  std::vector<double> app, minimal;
  for (int i = 0; i < kRuns; ++i) {
    double a = timeToLoaded({helper("flumora_launch_probe"), origin});
    double m = timeToLoaded({helper("webkit_minimal"), page});
    if (a < 0 || m < 0) {
      std::printf("launch: run %d did not load (application %.3f s, minimal %.3f s)\n", i, a, m);
      return 1;
    }
    app.push_back(a - kLaunchPause);
    minimal.push_back(m);
  }
  double a = median(app), m = median(minimal);
  std::printf("launch to menu page loaded, less the %.1f s pause: median %.0f ms over %d runs\n",
              kLaunchPause, a * 1000, kRuns);
  std::printf("smallest WebKitGTK program loading the same page: median %.0f ms\n", m * 1000);
  std::printf("ratio: %.2fx (goal: at most 1.2x)\n", a / m);
  return 0;
}
