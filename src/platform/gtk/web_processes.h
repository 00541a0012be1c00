#pragma once

// The engine's page processes that this process started (at any depth: the
// engine starts them through the sandbox's launcher), and what processor
// time each has used, as /proc shows them.

#include <sys/types.h>

#include <map>

namespace flumora::gtk {

// Each page process below this one, with its processor seconds so far
// (user and system time).
std::map<pid_t, double> webProcessTimes();

// Processor seconds of one process so far; negative when it is gone.
double processorSeconds(pid_t pid);

}  // namespace flumora::gtk
