#include "ads/loading/ad_macros.h"

#include <cstdio>

namespace flumora {

std::string AdNumberUtilities::stringWithFloat(double value) {
  char buf[512];  // "%f" of the largest double has 309 digits before the point
  int n = std::snprintf(buf, sizeof buf, "%f", value);
  if (n < 0) return {};
  std::string text(buf, size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1);
  // Only a fractional part may be trimmed: "inf" and "nan" have no point.
  if (text.find('.') == std::string::npos) return text;
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

}  // namespace flumora
