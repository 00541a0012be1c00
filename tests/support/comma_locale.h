#pragma once
// The process switched to a language that writes 3,5 for 3.5, as the toolkit
// does when the desktop is set to German, and back to the previous one when
// the guard goes. scripts/install-deps.sh generates the locale.

#include <clocale>
#include <cstdio>
#include <string>

namespace flumora::testing {

inline constexpr const char* kCommaLocale = "de_DE.UTF-8";

class CommaLocale {
 public:
  CommaLocale() : previous_(std::setlocale(LC_ALL, nullptr)) {
    if (!std::setlocale(LC_ALL, kCommaLocale)) return;
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 0.5);
    active_ = std::string(text) == "0,5";
  }
  ~CommaLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

  // Whether printf now writes a decimal comma; tests assert it, so that a
  // missing locale fails them rather than passing them in the "C" locale.
  bool active() const { return active_; }

 private:
  std::string previous_;
  bool active_ = false;
};

}  // namespace flumora::testing
