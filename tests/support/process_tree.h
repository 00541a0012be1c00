#pragma once
// The processes of this machine as /proc shows them, and which of them a
// given process started (at any depth: the web engine starts its processes
// through the sandbox's launcher).

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace flumora::testing {

struct ProcessInfo {
  pid_t parent = 0;
  std::string name;  // as the kernel keeps it, cut to 15 characters
};

inline std::map<pid_t, ProcessInfo> processTable() {
  std::map<pid_t, ProcessInfo> table;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The command name may hold blanks and parentheses; the parent follows
    // the state after the last ')'.
    size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
    table[std::atoi(name.c_str())] = {parent, line.substr(open + 1, close - open - 1)};
  }
  return table;
}

// `root` itself and every process below it.
inline std::vector<std::pair<pid_t, ProcessInfo>> processTree(pid_t root) {
  auto table = processTable();
  std::vector<std::pair<pid_t, ProcessInfo>> tree;
  for (const auto& [pid, info] : table) {
    for (pid_t p = pid; p > 1; p = table.count(p) ? table[p].parent : 0) {
      if (p == root) {
        tree.emplace_back(pid, info);
        break;
      }
    }
  }
  return tree;
}

// Every process below `root` (at any depth), not `root` itself.
inline std::vector<pid_t> descendantsOf(pid_t root) {
  std::vector<pid_t> pids;
  for (const auto& [pid, info] : processTree(root))
    if (pid != root) pids.push_back(pid);
  return pids;
}

// Whether the process is gone (a zombie counts as gone: it writes nothing).
inline bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  size_t close = line.rfind(')');
  char state = close != std::string::npos && close + 2 < line.size() ? line[close + 2] : 0;
  return state == 'Z' || state == 'X';
}

// Waits until every one of `pids` has ended: first `graceSeconds` for them
// to end on their own (the engine's helpers do once the program that started
// them is gone, but not at once), then asks those left to stop, then kills
// them.
inline void waitForEnd(const std::vector<pid_t>& pids, double graceSeconds = 10) {
  auto allEnded = [&] {
    for (pid_t p : pids)
      if (!ended(p)) return false;
    return true;
  };
  for (int signal : {0, SIGTERM, SIGKILL}) {
    if (signal)
      for (pid_t p : pids)
        if (!ended(p)) kill(p, signal);
    double seconds = signal ? 5 : graceSeconds;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!allEnded() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (allEnded()) return;
  }
}

}  // namespace flumora::testing
