#pragma once

// A benchmark's command line: "--name N" pairs only.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace flumora::bench {

// Whether every argument is one of `names` followed by its value.
inline bool onlyOptions(int argc, char** argv, std::initializer_list<const char*> names) {
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 >= argc) return false;
    if (std::none_of(names.begin(), names.end(),
                     [&](const char* n) { return std::strcmp(argv[i], n) == 0; }))
      return false;
  }
  return true;
}

// The value of "--name N" (negative values read as 0), else `fallback`.
inline int option(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return std::max(0, std::atoi(argv[i + 1]));
  return fallback;
}

}  // namespace flumora::bench
