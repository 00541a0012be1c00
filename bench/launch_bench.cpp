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

// Seconds from starting the program to its "loaded" line; negative when it never said it.
double timeToLoaded(std::vector<std::string> argv) {
  char* d = g_dir_make_tmp("flumora-launch-XXXXXX", nullptr);
  std::string dir = d;
  g_free(d);
  for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
    g_setenv(v, (dir + "/" + v).c_str(), TRUE);
  auto start = std::chrono::steady_clock::now();
  auto child = ChildProcess::start(
      std::move(argv), [](const std::string& l) { return l == "loaded"; }, 60);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  bool loaded = child != nullptr;
  child.reset();
  std::filesystem::remove_all(dir);
  return loaded ? seconds : -1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (!flumora::bench::ensureDisplay(argc, argv)) return 1;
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
