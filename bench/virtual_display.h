#pragma once

// Benchmarks that open windows run themselves again on a virtual X server
// when there is no display.

#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace flumora::bench {

// Returns only when there is a display; otherwise replaces this process with
// itself under xvfb-run, or returns false when that cannot start.
inline bool ensureDisplay(int argc, char** argv) {
  if (g_getenv("DISPLAY") || g_getenv("WAYLAND_DISPLAY")) return true;
  g_setenv("GDK_BACKEND", "x11", TRUE);
  g_setenv("GSK_RENDERER", "cairo", TRUE);
  std::vector<char*> again{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"),
                           const_cast<char*>("-s"), const_cast<char*>("-screen 0 1024x768x24")};
  for (int i = 0; i < argc; ++i) again.push_back(argv[i]);
  again.push_back(nullptr);
  execvp("xvfb-run", again.data());
  std::perror("xvfb-run");
  return false;
}

}  // namespace flumora::bench
