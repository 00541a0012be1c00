#pragma once

// A temporary folder for one test, removed with everything in it afterwards,
// optionally pointing the XDG base directories into it.

#include <glib.h>
#include <glib/gstdio.h>

#include <cstdlib>
#include <string>

namespace flumora::testing {

class TempDir {
 public:
  TempDir() {
    gchar* p = g_dir_make_tmp("flumora-test-XXXXXX", nullptr);
    path_ = p;
    g_free(p);
  }
  ~TempDir() { removeTree(path_); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // XDG_CONFIG_HOME, XDG_CACHE_HOME and XDG_DATA_HOME under this folder.
  void useForXdg() const {
    setenv("XDG_CONFIG_HOME", (path_ + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (path_ + "/cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (path_ + "/data").c_str(), 1);
  }

 private:
  static void removeTree(const std::string& path) {
    GDir* dir = g_dir_open(path.c_str(), 0, nullptr);
    if (dir) {
      while (const char* name = g_dir_read_name(dir)) removeTree(path + "/" + name);
      g_dir_close(dir);
    }
    g_remove(path.c_str());
  }
  std::string path_;
};

}  // namespace flumora::testing
