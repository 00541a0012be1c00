#pragma once

#include <string>

namespace flumora::ui {

// A font by family name and size in points; an empty family is the system font.
struct Font {
  std::string family;
  double size = 17;
  bool bold = false;

  static Font system(double size) { return {{}, size, false}; }
  static Font boldSystem(double size) { return {{}, size, true}; }
  static Font named(std::string family, double size) { return {std::move(family), size, false}; }
  bool operator==(const Font&) const = default;
};

}  // namespace flumora::ui
