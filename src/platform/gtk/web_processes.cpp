#include "platform/gtk/web_processes.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace flumora::gtk {
namespace {

struct Stat {
  pid_t parent = 0;
  std::string name;  // as the kernel keeps it, cut to 15 characters
  double seconds = -1;
};

// One process's line of /proc/<pid>/stat. The command name may hold blanks
// and parentheses: the fields after it follow the last ')'.
bool readStat(const std::string& pid, Stat& out) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  size_t open = line.find('('), close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return false;
  char state = 0;
  int parent = 0;
  unsigned long long user = 0, system = 0;
  // state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
  if (std::sscanf(line.c_str() + close + 1, " %c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu",
                  &state, &parent, &user, &system) != 4)
    return false;
  static const double ticks = double(sysconf(_SC_CLK_TCK));
  out.parent = parent;
  out.name = line.substr(open + 1, close - open - 1);
  out.seconds = double(user + system) / ticks;
  return true;
}

}  // namespace

std::map<pid_t, double> webProcessTimes() {
  std::map<pid_t, Stat> table;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    Stat stat;
    if (readStat(name, stat)) table[pid_t(std::atoi(name.c_str()))] = stat;
  }
  std::map<pid_t, double> out;
  const pid_t self = getpid();
  for (const auto& [pid, stat] : table) {
    if (stat.name != "WebKitWebProces") continue;
    for (pid_t p = stat.parent; p > 1; p = table.count(p) ? table[p].parent : 0) {
      if (p == self) {
        out[pid] = stat.seconds;
        break;
      }
    }
  }
  return out;
}

double processorSeconds(pid_t pid) {
  Stat stat;
  return readStat(std::to_string(pid), stat) ? stat.seconds : -1;
}

}  // namespace flumora::gtk
