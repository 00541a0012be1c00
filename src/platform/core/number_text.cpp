#include "platform/core/number_text.h"

#include <locale.h>

#include <cstdio>

namespace flumora {

std::string formatDouble(const char* conversion, double value) {
  // uselocale changes this thread only, so other threads keep the desktop's.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  const locale_t previous = uselocale(cLocale);
  char buf[128];
  int n = std::snprintf(buf, sizeof buf, conversion, value);
  std::string text;
  if (n >= int(sizeof buf)) {  // "%f" of a large number, or a wide field
    text.resize(size_t(n));
    std::snprintf(text.data(), size_t(n) + 1, conversion, value);
  } else if (n > 0) {
    text.assign(buf, size_t(n));
  }
  uselocale(previous);
  return text;
}

}  // namespace flumora
