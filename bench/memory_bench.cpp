// Memory of the menu as a user first sees it (its page, the Like button and a
// banner showing an ad), measured as the summed proportional set size (PSS)
// of the application and every process it started (the web engine's), beside
// the smallest WebKitGTK program showing the same documents in the same number
// of web views of the same sizes. Both run in turn against the stand-ins,
// each with fresh settings folders; medians of several runs and their ratio
// are printed. Without a display it runs itself on a virtual X server.

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/content_sites.h"
#include "scratch_home.h"
#include "support/process_tree.h"
#include "support/service_process.h"
#include "virtual_display.h"

namespace {

using flumora::testing::ChildProcess;
using flumora::testing::ContentSites;
using flumora::testing::ServiceProcess;
constexpr int kRuns = 3;

std::string helper(const std::string& name) {
  char* self = g_file_read_link("/proc/self/exe", nullptr);
  std::string dir = std::filesystem::path(self).parent_path().string();
  g_free(self);
  return dir + "/memory-helpers/" + name;
}

// Kibibytes of PSS of `root` and all its descendants, with the process count.
struct Footprint {
  long kib = 0;
  int processes = 0;
  std::map<std::string, std::pair<long, int>> byProgram;  // KiB and processes per program
  std::vector<long> pageProcesses;                        // KiB of each page process, largest first
};

Footprint treeFootprint(pid_t root) {
  Footprint f;
  for (const auto& [pid, info] : flumora::testing::processTree(root)) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long value = 0;
    std::string unit;
    while (rollup >> key) {
      if (key == "Pss:" && rollup >> value >> unit) {
        f.kib += value;
        ++f.processes;
        f.byProgram[info.name].first += value;
        f.byProgram[info.name].second += 1;
        if (info.name.rfind("WebKitWebProces", 0) == 0) f.pageProcesses.push_back(value);
        break;
      }
      rollup.ignore(1 << 20, '\n');
    }
  }
  std::sort(f.pageProcesses.rbegin(), f.pageProcesses.rend());
  return f;
}

// Starts a program that prints "settled N" when its pages are up, reads its
// footprint three times a second apart and keeps the largest.
Footprint settledFootprint(std::vector<std::string> argv, int* views) {
  flumora::bench::ScratchHome home("flumora-memory");
  if (!home.valid()) return {};
  auto child = ChildProcess::start(
      std::move(argv),
      [&](const std::string& l) {
        if (l.rfind("settled ", 0) != 0) return false;
        *views = std::atoi(l.c_str() + 8);
        return true;
      },
      90);
  Footprint best;
  if (child) {
    for (int i = 0; i < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      Footprint f = treeFootprint(child->pid());
      if (f.kib > best.kib) best = f;
    }
  }
  // The engine's processes may still be leaving files as they end: the home
  // goes once they all have.
  std::vector<pid_t> helpers =
      child ? flumora::bench::descendantsOf(child->pid()) : std::vector<pid_t>{};
  child.reset();
  flumora::bench::waitForEnd(helpers);
  home.remove();
  return best;
}

long median(std::vector<long> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (!flumora::bench::ensureDisplay(argc, argv)) return 1;
  flumora::bench::RuntimeFolder runtime;
  auto social = ServiceProcess::start("flumora-social-service", {"--http"});
  auto ads = ServiceProcess::start("flumora-ad-service");
  auto sites = ContentSites::start();
  if (!social || !ads || !sites) {
    std::printf("memory: a stand-in did not start\n");
    return 1;
  }
  char* d = g_dir_make_tmp("flumora-memory-pages-XXXXXX", nullptr);
  std::string work = d;
  g_free(d);
  std::string adHost = ads->origin().substr(ads->origin().find("://") + 3);
  std::ofstream(work + "/flumora.conf")
      << "[sites]\ncontent = " << sites->origin("content")
      << "\nsocial-web = " << sites->origin("social")
      << "\n[social]\ndialog-base-url = " << social->origin()
      << "/dialog/\ngraph-base-url = " << social->origin()
      << "/\nrest-base-url = " << social->origin()
      << "/method/\nlogin-site-url = " << social->origin() << "\n[ads]\nscript-host = " << adHost
      << "\nad-server-host = " << adHost << "\n";

  std::vector<long> app, minimal;
  int views = 0, minimalViews = 0;
  Footprint lastApp, lastMinimal;
  for (int i = 0; i < kRuns; ++i) {
    std::string pages = work + "/pages" + std::to_string(i);
    std::filesystem::create_directories(pages);
    Footprint a =
        settledFootprint({helper("flumora_memory_probe"), work + "/flumora.conf", pages}, &views);
    Footprint m = settledFootprint({helper("webkit_pages"), pages}, &minimalViews);
    if (a.kib == 0 || m.kib == 0) {
      std::printf("memory: run %d did not settle (application %ld KiB, minimal %ld KiB)\n", i,
                  a.kib, m.kib);
      flumora::bench::removeFolder(work);
      return 1;
    }
    app.push_back(a.kib);
    minimal.push_back(m.kib);
    lastApp = a;
    lastMinimal = m;
  }
  flumora::bench::removeFolder(work);
  long a = median(app), m = median(minimal);
  std::printf("menu with its page, Like button and banner: %d web views\n", views);
  std::printf("application and its engine processes (%d): median PSS %.1f MiB over %d runs\n",
              lastApp.processes, a / 1024.0, kRuns);
  std::printf(
      "smallest WebKitGTK program, same documents in %d web views (%d processes): "
      "median PSS %.1f MiB\n",
      minimalViews, lastMinimal.processes, m / 1024.0);
  std::printf("last run, MiB (processes) by program:   application   smallest program\n");
  std::map<std::string, std::pair<std::pair<long, int>, std::pair<long, int>>> rows;
  for (const auto& [name, use] : lastApp.byProgram) rows[name].first = use;
  for (const auto& [name, use] : lastMinimal.byProgram) rows[name].second = use;
  for (const auto& [name, use] : rows)
    std::printf("  %-24s %12.1f (%d) %14.1f (%d)\n", name.c_str(), use.first.first / 1024.0,
                use.first.second, use.second.first / 1024.0, use.second.second);
  for (const auto* f : {&lastApp, &lastMinimal}) {
    std::printf("  page processes, MiB each (%s):", f == &lastApp ? "application" : "smallest");
    for (long kib : f->pageProcesses) std::printf(" %.1f", kib / 1024.0);
    std::printf("\n");
  }
  std::printf("ratio: %.2fx (goal: at most 1.1x)\n", double(a) / double(m));
  return 0;
}
