// What the application costs while the user only looks at it. The menu as a
// user first sees it (its page, the Like button and a banner showing an ad)
// is left alone once its pages have settled, and the processor time and
// wake-ups (context switches) of the application and of every process it
// started are summed over a window, beside the smallest WebKitGTK program
// showing the same documents in the same web views. Both run with the ad
// network answering a refresh interval of "0" (no refreshes) and with its
// usual interval. Then the Movies screen is opened over the menu and the ad
// requests reaching the ad network in the following minutes are counted:
// only the screen's banner, which the user sees, should be asking.
//
//   idle_bench [--idle-seconds N] [--covered-seconds N] [--refresh N] [--rounds N]
//
// (defaults 60 s, 300 s, both intervals and 3 rounds of each program, whose
// medians are compared; --refresh measures the idle window with that one
// interval only and skips the covered count).
//
// Without a display it runs itself on a virtual X server.

#include <glib.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/content_sites.h"
#include "options.h"
#include "process_use.h"
#include "scratch_home.h"
#include "support/service_process.h"
#include "virtual_display.h"

namespace {

using flumora::testing::ChildProcess;
using flumora::testing::ContentSites;
using flumora::testing::ServiceProcess;
using namespace flumora::bench;

constexpr int kUsualRefresh = 30;  // the ad network stand-in's own interval

std::string helper(const std::string& folder, const std::string& name) {
  char* self = g_file_read_link("/proc/self/exe", nullptr);
  std::string dir = std::filesystem::path(self).parent_path().string();
  g_free(self);
  return dir + "/" + folder + "/" + name;
}

std::string tempFolder(const char* pattern) {
  char* d = g_dir_make_tmp(pattern, nullptr);
  std::string dir = d ? d : "";
  g_free(d);
  return dir;
}

Window measure(pid_t root, int seconds) {
  auto before = treeUse(root);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  return between(before, treeUse(root));
}

// Starts a program, waits for its line `ready` and measures its tree.
bool idleWindow(std::vector<std::string> argv, const std::string& ready, int seconds, Window* out) {
  flumora::bench::ScratchHome home("flumora-idle");
  auto child = ChildProcess::start(
      std::move(argv), [&](const std::string& l) { return l.rfind(ready, 0) == 0; }, 120);
  if (child) *out = measure(child->pid(), seconds);
  std::vector<pid_t> helpers =
      child ? flumora::bench::descendantsOf(child->pid()) : std::vector<pid_t>{};
  child.reset();
  flumora::bench::waitForEnd(helpers);
  home.remove();
  return out->processes.size() > 0;
}

std::string configFile(const std::string& folder, const ContentSites& sites,
                       const ServiceProcess& social, const ServiceProcess& ads) {
  std::string adHost = ads.origin().substr(ads.origin().find("://") + 3);
  std::string path = folder + "/flumora.conf";
  std::ofstream(path) << "[sites]\ncontent = " << sites.origin("content")
                      << "\nsocial-web = " << sites.origin("social")
                      << "\n[social]\ndialog-base-url = " << social.origin()
                      << "/dialog/\ngraph-base-url = " << social.origin()
                      << "/\nrest-base-url = " << social.origin()
                      << "/method/\nlogin-site-url = " << social.origin()
                      << "\n[ads]\nscript-host = " << adHost << "\nad-server-host = " << adHost
                      << "\n";
  return path;
}

std::string get(const std::string& url) {
  SoupSession* session = soup_session_new();
  SoupMessage* message = soup_message_new("GET", url.c_str());
  std::string body;
  if (GBytes* bytes = soup_session_send_and_read(session, message, nullptr, nullptr)) {
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    body.assign(data ? data : "", size);
    g_bytes_unref(bytes);
  }
  g_object_unref(message);
  g_object_unref(session);
  return body;
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (!onlyOptions(argc, argv, {"--idle-seconds", "--covered-seconds", "--refresh", "--rounds"})) {
    std::printf(
        "usage: idle_bench [--idle-seconds N] [--covered-seconds N] [--refresh N] [--rounds N]\n");
    return 2;
  }
  if (!flumora::bench::ensureDisplay(argc, argv)) return 1;
  flumora::bench::RuntimeFolder runtime;
  int idleSeconds = std::max(1, option(argc, argv, "--idle-seconds", 60));
  int coveredSeconds = std::max(1, option(argc, argv, "--covered-seconds", 300));
  int onlyRefresh = option(argc, argv, "--refresh", -1);
  int rounds = std::max(1, option(argc, argv, "--rounds", 3));
  std::vector<int> refreshes = {0, kUsualRefresh};
  if (onlyRefresh >= 0) refreshes = {onlyRefresh};
  auto social = ServiceProcess::start("flumora-social-service", {"--http"});
  auto sites = ContentSites::start();
  if (!social || !sites) {
    std::printf("idle: a stand-in did not start\n");
    return 1;
  }
  std::string work = tempFolder("flumora-idle-work-XXXXXX");

  std::printf(
      "idle at the menu once its pages have settled, over %d s: processor time (user + "
      "system) and wake-ups (context switches) of each process tree\n",
      idleSeconds);
  for (int refresh : refreshes) {
    auto ads = ServiceProcess::start("flumora-ad-service", {"--refresh", std::to_string(refresh)});
    if (!ads) {
      std::printf("idle: the ad network's stand-in did not start\n");
      return 1;
    }
    std::string conf = configFile(work, *sites, *social, *ads);
    std::string pages = work + "/pages-" + std::to_string(refresh);
    std::filesystem::create_directories(pages);
    // Rounds alternate the two programs, so that a machine busy for a while
    // weighs on both alike; each program's median round is shown.
    std::vector<Window> apps, minimals;
    for (int round = 0; round < rounds; ++round) {
      Window app, minimal;
      if (!idleWindow({helper("memory-helpers", "flumora_memory_probe"), conf, pages}, "settled ",
                      idleSeconds, &app) ||
          !idleWindow({helper("memory-helpers", "webkit_pages"), pages}, "settled ", idleSeconds,
                      &minimal)) {
        std::printf("idle: a program did not settle (refresh \"%d\")\n", refresh);
        return 1;
      }
      apps.push_back(app);
      minimals.push_back(minimal);
    }
    const Window& app = medianRound(apps);
    const Window& minimal = medianRound(minimals);
    std::printf("\nrefresh \"%d\"%s                   CPU s   wake-ups  procs\n", refresh,
                refresh ? " (the stand-in's)" : " (none)          ");
    printUse("application", app, apps);
    printUse("smallest WebKitGTK program", minimal, minimals);
    std::printf("  ratio of the medians: processor time %.2fx, wake-ups %.2fx%s\n",
                minimal.seconds() > 0 ? app.seconds() / minimal.seconds() : 0.0,
                minimal.switches() > 0 ? double(app.switches()) / double(minimal.switches()) : 0.0,
                refresh ? "" : " (goal: at most 1.5x and 3x)");
  }

  if (onlyRefresh >= 0) {
    flumora::bench::removeFolder(work);
    return 0;
  }
  auto ads = ServiceProcess::start("flumora-ad-service");
  if (!ads) {
    std::printf("idle: the ad network's stand-in did not start\n");
    return 1;
  }
  std::string conf = configFile(work, *sites, *social, *ads);
  flumora::bench::ScratchHome home("flumora-idle");
  auto probe = ChildProcess::start(
      {helper("idle-helpers", "flumora_cover_probe"), conf},
      [](const std::string& l) { return l == "covered"; }, 120);
  if (!probe) {
    std::printf("idle: the Movies screen did not come up with its ad\n");
    return 1;
  }
  get(ads->origin() + "/control/reset");
  std::this_thread::sleep_for(std::chrono::seconds(coveredSeconds));
  size_t requests = count(get(ads->origin() + "/control/log"), "\"path\":\"/ads/ad\"");
  std::vector<pid_t> helpers = flumora::bench::descendantsOf(probe->pid());
  probe.reset();
  flumora::bench::waitForEnd(helpers);
  home.remove();
  std::printf(
      "\nad requests in %d s with the Movies screen over the menu, both with banners at a %d s "
      "refresh: %zu (the screen's banner alone: about %d)\n",
      coveredSeconds, kUsualRefresh, requests, coveredSeconds / kUsualRefresh);
  flumora::bench::removeFolder(work);
  return 0;
}
