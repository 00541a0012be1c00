#pragma once

// A throw-away home for what a benchmark runs: the XDG base folders, made
// inside one temporary folder before anything is pointed at them (the web
// engine's sandbox binds folders under them and the engine stops when one is
// missing), and removed only after every process that may still write there
// has ended.

#include <glib.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process_tree.h"

namespace flumora::bench {

using flumora::testing::descendantsOf;
using flumora::testing::ended;
using flumora::testing::waitForEnd;

// Removes a folder and everything in it; a file that appears meanwhile (a
// process that has not quite ended) makes it try again for a while.
inline void removeFolder(const std::string& path) {
  for (int attempt = 0;; ++attempt) {
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (!error && !std::filesystem::exists(path, error)) return;
    if (attempt == 50) {
      std::fprintf(stderr, "could not remove %s: %s\n", path.c_str(), error.message().c_str());
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// The folder a login session keeps its sockets in (XDG_RUNTIME_DIR). Without
// one, a session bus and accessibility bus that the toolkit starts on demand
// put theirs under the cache folder of the run that started them, which goes
// away with that run while the buses live on and the next run's engine binds
// their folder. When the environment has none, one for the whole benchmark.
class RuntimeFolder {
 public:
  RuntimeFolder() {
    if (g_getenv("XDG_RUNTIME_DIR")) return;
    char* d = g_dir_make_tmp("flumora-bench-runtime-XXXXXX", nullptr);  // mode 0700
    if (!d) return;
    path_ = d;
    g_free(d);
    g_setenv("XDG_RUNTIME_DIR", path_.c_str(), TRUE);
  }
  ~RuntimeFolder() {
    if (!path_.empty()) removeFolder(path_);
  }
  RuntimeFolder(const RuntimeFolder&) = delete;
  RuntimeFolder& operator=(const RuntimeFolder&) = delete;

 private:
  std::string path_;
};

class ScratchHome {
 public:
  // A folder named after `name`, with XDG_CONFIG_HOME, XDG_DATA_HOME,
  // XDG_CACHE_HOME and XDG_STATE_HOME made inside it and set for this
  // process and what it starts from now on.
  explicit ScratchHome(const std::string& name) {
    char* d = g_dir_make_tmp((name + "-XXXXXX").c_str(), nullptr);
    if (!d) return;
    path_ = d;
    g_free(d);
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
      std::string folder = path_ + "/" + v;
      g_mkdir_with_parents(folder.c_str(), 0700);
      g_setenv(v, folder.c_str(), TRUE);
    }
  }
  ~ScratchHome() { remove(); }
  ScratchHome(const ScratchHome&) = delete;
  ScratchHome& operator=(const ScratchHome&) = delete;

  bool valid() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

  // Removes the folder; call it once the processes using it have ended.
  void remove() {
    if (!path_.empty()) removeFolder(path_);
    path_.clear();
  }

 private:
  std::string path_;
};

}  // namespace flumora::bench
