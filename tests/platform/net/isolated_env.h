#pragma once

// Points the user's data folder at a fresh temporary folder before anything
// reads it, so that tests never touch the real cookie jar.

#include <glib.h>

#include <filesystem>
#include <string>

namespace flumora::net::testing {

// Removed again when the test program ends.
struct TempFolder {
  std::string path;
  TempFolder() {
    char* d = g_dir_make_tmp("flumora-data-XXXXXX", nullptr);
    path = d;
    g_free(d);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

inline const std::string& isolatedDataHome() {
  static const TempFolder folder;
  static const bool set = g_setenv("XDG_DATA_HOME", folder.path.c_str(), TRUE);
  (void)set;
  return folder.path;
}

inline const bool kIsolatedDataHome = !isolatedDataHome().empty();

}  // namespace flumora::net::testing
