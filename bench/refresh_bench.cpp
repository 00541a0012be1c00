// What one banner refresh costs: the application's banner alone in a 320x50
// window beside the smallest WebKitGTK program doing the same refresh (fetch
// the ad-building script, run it in a hidden web view, fetch the ad it names
// and show it in a 320x50 view), both against the ad network's stand-in at
// its usual interval. Each program's first ad (its processes starting) and
// first refresh go unmeasured; the window then runs from one ad shown to the
// ad shown N refreshes later, so that it holds N whole refresh cycles, rest
// between them included. Processor time (user + system) and wake-ups
// (context switches) of each process tree are divided by N; rounds alternate
// the two programs and the medians are compared.
//
//   refresh_bench [--refreshes N] [--rounds N] [--interval SECONDS]
//
// (defaults 4 refreshes, 3 rounds, 30 s). Without a display it runs itself
// on a virtual X server.

#include <glib.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "options.h"
#include "process_use.h"
#include "scratch_home.h"
#include "support/service_process.h"
#include "virtual_display.h"

namespace {

using flumora::testing::ChildProcess;
using flumora::testing::ServiceProcess;
using namespace flumora::bench;

std::string helper(const std::string& name) {
  char* self = g_file_read_link("/proc/self/exe", nullptr);
  std::string dir = std::filesystem::path(self).parent_path().string();
  g_free(self);
  return dir + "/refresh-helpers/" + name;
}

// Reads the program's output until the line `wanted`; false when the
// program ends or says nothing of the kind in time.
bool readUntil(int fd, const std::string& wanted, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::string line;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char c;
    if (read(fd, &c, 1) <= 0) return false;
    if (c != '\n') {
      line += c;
      continue;
    }
    if (line == wanted) return true;
    line.clear();
  }
  return false;
}

// One program from the ad after its first refresh to the ad `refreshes`
// refreshes later; false when it did not get there.
bool refreshWindow(std::vector<std::string> argv, int refreshes, int interval, Window* out) {
  ScratchHome home("flumora-refresh");
  auto child = ChildProcess::start(
      std::move(argv), [](const std::string& l) { return l == "shown 2"; }, 120.0 + interval);
  bool ok = false;
  if (child) {
    TreeUse before = treeUse(child->pid());
    // A refresh that fails or comes late makes the window longer, never shorter.
    ok = readUntil(child->output(), "shown " + std::to_string(2 + refreshes),
                   refreshes * (interval + 30.0));
    if (ok) *out = between(before, treeUse(child->pid()));
  }
  std::vector<pid_t> helpers = child ? descendantsOf(child->pid()) : std::vector<pid_t>{};
  child.reset();
  waitForEnd(helpers);
  home.remove();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (!onlyOptions(argc, argv, {"--refreshes", "--rounds", "--interval"})) {
    std::printf("usage: refresh_bench [--refreshes N] [--rounds N] [--interval SECONDS]\n");
    return 2;
  }
  if (!ensureDisplay(argc, argv)) return 1;
  RuntimeFolder runtime;
  int refreshes = std::max(1, option(argc, argv, "--refreshes", 4));
  int rounds = std::max(1, option(argc, argv, "--rounds", 3));
  int interval = std::max(1, option(argc, argv, "--interval", 30));
  auto ads = ServiceProcess::start("flumora-ad-service", {"--refresh", std::to_string(interval)});
  if (!ads) {
    std::printf("refresh: the ad network's stand-in did not start\n");
    return 1;
  }
  char* d = g_dir_make_tmp("flumora-refresh-work-XXXXXX", nullptr);
  std::string work = d ? d : "";
  g_free(d);
  std::string host = ads->origin().substr(ads->origin().find("://") + 3);
  std::string conf = work + "/flumora.conf";
  std::ofstream(conf) << "[ads]\nscript-host = " << host << "\nad-server-host = " << host
                      << "\nrefresh-floor = " << std::min(interval, 10) << "\n";
  std::string script = ads->origin() + "/ads/sdk-core-v40.js";

  std::vector<Window> apps, minimals;
  for (int round = 0; round < rounds; ++round) {
    Window app, minimal;
    if (!refreshWindow({helper("flumora_refresh_probe"), conf}, refreshes, interval, &app) ||
        !refreshWindow({helper("webkit_refresh"), script, ads->origin(), std::to_string(interval)},
                       refreshes, interval, &minimal)) {
      std::printf("refresh: a program did not show its ads in time (round %d)\n", round + 1);
      removeFolder(work);
      return 1;
    }
    apps.push_back(app);
    minimals.push_back(minimal);
  }
  const Window& app = medianRound(apps);
  const Window& minimal = medianRound(minimals);
  std::printf(
      "one banner refresh every %d s (script, build page, ad, shown at 320x50), per refresh "
      "over %d refreshes, median of %d rounds\n%-36s %8s %10s %6s\n",
      interval, refreshes, rounds, "", "CPU s", "wake-ups", "procs");
  printUse("application's banner", app, apps, refreshes);
  printUse("smallest WebKitGTK program", minimal, minimals, refreshes);
  std::printf("  ratio of the medians: processor time %.2fx, wake-ups %.2fx (goal: at most 1.5x)\n",
              minimal.seconds() > 0 ? app.seconds() / minimal.seconds() : 0.0,
              minimal.switches() > 0 ? double(app.switches()) / double(minimal.switches()) : 0.0);
  removeFolder(work);
  return 0;
}
