#pragma once

// What a program and every process it started use: processor time and
// wake-ups (context switches), read from /proc, and the difference between
// two readings of a process tree, printed process by process with the
// wake-ups by thread.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/process_tree.h"

namespace flumora::bench {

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

inline Use useOf(pid_t pid, const std::string& name) {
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

using TreeUse = std::map<pid_t, Use>;

inline TreeUse treeUse(pid_t root) {
  TreeUse out;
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

inline Window between(const TreeUse& before, const TreeUse& after) {
  Window w;
  for (const auto& [pid, later] : after) {
    Use d = later;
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

// One line for the program's tree with every round's figures, divided by
// `per` (1: the window's totals), then one per busy process with its
// wake-ups by thread name.
inline void printUse(const char* who, const Window& w, const std::vector<Window>& rounds,
                     double per = 1) {
  std::string all;
  for (const Window& r : rounds) {
    char one[48];
    std::snprintf(one, sizeof one, "%s%.2f s/%.0f", all.empty() ? "" : ", ", r.seconds() / per,
                  double(r.switches()) / per);
    all += one;
  }
  std::printf("  %-34s %8.2f %10.0f %6zu   (rounds: %s)\n", who, w.seconds() / per,
              double(w.switches()) / per, w.processes.size(), all.c_str());
  for (const auto& [pid, u] : w.processes) {
    if (u.ticks == 0 && u.switches == 0) continue;  // the sandbox's launchers and proxies, asleep
    std::printf("    %-32s %8.2f %10.0f\n", (u.name + " (" + std::to_string(pid) + ")").c_str(),
                double(u.ticks) / double(sysconf(_SC_CLK_TCK)) / per, double(u.switches) / per);
    // Where the wake-ups are, by thread name (threads of one name summed).
    std::map<std::string, long> byName;
    for (const auto& [tid, n] : u.threads)
      if (n > 0) byName[u.names.count(tid) ? u.names.at(tid) : tid] += n;
    std::string line;
    for (const auto& [name, n] : byName) {
      char one[96];
      std::snprintf(one, sizeof one, " %s %.0f,", name.c_str(), double(n) / per);
      line += one;
    }
    if (!line.empty()) std::printf("      by thread:%s\n", line.substr(0, line.size() - 1).c_str());
  }
}

// The round of median processor time.
inline const Window& medianRound(std::vector<Window>& rounds) {
  std::sort(rounds.begin(), rounds.end(),
            [](const Window& a, const Window& b) { return a.seconds() < b.seconds(); });
  return rounds[rounds.size() / 2];
}

}  // namespace flumora::bench
