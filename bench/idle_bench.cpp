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
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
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

// Processor time (clock ticks, every thread's, ended ones included) and
// context switches of one process, by thread: a thread that ends takes its
// count with it, so a window counts the threads alive at its end (a short
// thread that came and went inside the window is missed).
struct Use {
  std::string name;
  long ticks = 0;
  long switches = 0;
  std::map<std::string, long> threads;       // context switches by thread id
  std::map<std::string, std::string> names;  // thread id -> its name
};

Use useOf(pid_t pid, const std::string& name) {
  Use u;
  u.name = name;
  std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream stat(proc + "/stat");
  std::string line;
  if (std::getline(stat, line)) {
    // Fields after the command: state, ppid, ... utime is the 12th, stime the 13th.
    std::vector<std::string> fields;
    std::string field;
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    while (rest >> field) fields.push_back(field);
    if (fields.size() > 12) u.ticks = std::atol(fields[11].c_str()) + std::atol(fields[12].c_str());
  }
  std::error_code ignored;
  for (const auto& task : std::filesystem::directory_iterator(proc + "/task", ignored)) {
    std::ifstream status(task.path() / "status");
    std::string key;
    long value = 0;
    long& thread = u.threads[task.path().filename()];
    std::ifstream comm(task.path() / "comm");
    std::getline(comm, u.names[task.path().filename()]);
    while (status >> key) {
      if ((key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") &&
          status >> value) {
        thread += value;
        u.switches += value;
      }
      status.ignore(1 << 16, '\n');
    }
  }
  return u;
}

std::map<pid_t, Use> treeUse(pid_t root) {
  std::map<pid_t, Use> out;
  for (const auto& [pid, info] : flumora::testing::processTree(root))
    out[pid] = useOf(pid, info.name);
  return out;
}

// What each process of the tree used between two readings (a process that
// started in between counts from its start).
struct Window {
  std::map<pid_t, Use> processes;
  double seconds() const {
    long ticks = 0;
    for (const auto& [pid, u] : processes) ticks += u.ticks;
    return double(ticks) / double(sysconf(_SC_CLK_TCK));
  }
  long switches() const {
    long n = 0;
    for (const auto& [pid, u] : processes) n += u.switches;
    return n;
  }
};

Window measure(pid_t root, int seconds) {
  auto before = treeUse(root);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  Window w;
  for (auto& [pid, after] : treeUse(root)) {
    Use d = after;
    if (auto it = before.find(pid); it != before.end()) {
      d.ticks -= it->second.ticks;
      for (auto& [tid, n] : d.threads) {
        auto was = it->second.threads.find(tid);
        if (was == it->second.threads.end()) continue;
        d.switches -= was->second;
        n -= was->second;
      }
    }
    w.processes[pid] = d;
  }
  return w;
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

// The round of median processor time.
const Window& median(std::vector<Window>& rounds) {
  std::sort(rounds.begin(), rounds.end(),
            [](const Window& a, const Window& b) { return a.seconds() < b.seconds(); });
  return rounds[rounds.size() / 2];
}

void printRow(const char* who, const Window& w, const std::vector<Window>& rounds) {
  std::string all;
  for (const Window& r : rounds) {
    char one[48];
    std::snprintf(one, sizeof one, "%s%.2f s/%ld", all.empty() ? "" : ", ", r.seconds(),
                  r.switches());
    all += one;
  }
  std::printf("  %-34s %8.2f %10ld %6zu   (rounds: %s)\n", who, w.seconds(), w.switches(),
              w.processes.size(), all.c_str());
  for (const auto& [pid, u] : w.processes) {
    if (u.ticks == 0 && u.switches == 0) continue;  // the sandbox's launchers and proxies, asleep
    std::printf("    %-32s %8.2f %10ld\n", (u.name + " (" + std::to_string(pid) + ")").c_str(),
                double(u.ticks) / double(sysconf(_SC_CLK_TCK)), u.switches);
    // Where the wake-ups are, by thread name (threads of one name summed).
    std::map<std::string, long> byName;
    for (const auto& [tid, n] : u.threads)
      if (n > 0) byName[u.names.count(tid) ? u.names.at(tid) : tid] += n;
    std::string line;
    for (const auto& [name, n] : byName) line += " " + name + " " + std::to_string(n) + ",";
    if (!line.empty()) std::printf("      by thread:%s\n", line.substr(0, line.size() - 1).c_str());
  }
}

bool knownArguments(int argc, char** argv) {
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 >= argc ||
        (std::strcmp(argv[i], "--idle-seconds") != 0 &&
         std::strcmp(argv[i], "--covered-seconds") != 0 && std::strcmp(argv[i], "--refresh") != 0 &&
         std::strcmp(argv[i], "--rounds") != 0))
      return false;
  }
  return true;
}

int option(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return std::max(0, std::atoi(argv[i + 1]));
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  if (!knownArguments(argc, argv)) {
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
    const Window& app = median(apps);
    const Window& minimal = median(minimals);
    std::printf("\nrefresh \"%d\"%s                   CPU s   wake-ups  procs\n", refresh,
                refresh ? " (the stand-in's)" : " (none)          ");
    printRow("application", app, apps);
    printRow("smallest WebKitGTK program", minimal, minimals);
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
