#pragma once

// Points the user's data folder at a fresh temporary folder before anything
// reads it, so that tests never touch the real cookie jar.

#include <glib.h>

#include <string>

namespace flumora::net::testing {

inline const std::string& isolatedDataHome() {
  static const std::string dir = [] {
    char* d = g_dir_make_tmp("flumora-data-XXXXXX", nullptr);
    std::string s = d;
    g_free(d);
    g_setenv("XDG_DATA_HOME", s.c_str(), TRUE);
    return s;
  }();
  return dir;
}

inline const bool kIsolatedDataHome = !isolatedDataHome().empty();

}  // namespace flumora::net::testing
