/*
 * Holds the process's installed backend in a function-local static. current() returns it, or a
 * default Backend whose hooks do nothing, so callers never get null. The default measureText()
 * gives a fixed estimate from the font size, and the default canOpenURL() defers to the device.
 */
#include "platform/ui/backend.h"

#include <algorithm>
#include <cmath>

#include "platform/core/device.h"
#include "platform/ui/web_engine.h"
#include "platform/ui/window.h"

namespace flumora::ui {

namespace {
std::shared_ptr<Backend>& installed() {
  static std::shared_ptr<Backend> b;
  return b;
}
}  // namespace

Backend& Backend::current() {
  static Backend none;
  auto& b = installed();
  return b ? *b : none;
}

std::shared_ptr<Backend> Backend::install(std::shared_ptr<Backend> backend) {
  // After the swap, `backend` holds what was installed before, possibly null.
  std::swap(installed(), backend);
  return backend;
}

bool Backend::isWindowOnScreen(const Window& window) const { return window.isVisible(); }

// A deterministic estimate: every character (UTF-8 lead byte) is 0.55 em wide,
// lines are 1.2 em high; wrapping breaks at spaces when it can.
Size Backend::measureText(std::string_view text, const Font& font, double maxWidth) {
  // With size 10, not bold, each character is 5.5 wide and a line is 12 high. "hello world" (11
  // characters) is 60.5 wide; at maxWidth 30 there are 5 characters per line, so ceil(11/5) = 3
  // lines and the result is {30, 36}.
  double charWidth = font.size * (font.bold ? 0.6 : 0.55);
  double lineHeight = std::ceil(font.size * 1.2);
  double widest = 0;
  int lines = 0;
  size_t start = 0;
  // The `<=` lets empty text count as one line of width 0, giving {0, lineHeight}.
  while (start <= text.size()) {
    size_t end = text.find_first_of("\n\r", start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    size_t chars = 0;
    // Only bytes that are not UTF-8 continuation bytes (10xxxxxx) are counted.
    for (unsigned char c : line) chars += (c & 0xC0) != 0x80;
    double w = double(chars) * charWidth;
    if (maxWidth > 0 && w > maxWidth) {
      // At least one character per line, even when maxWidth is narrower than a character.
      int perLine = std::max(1, int(maxWidth / charWidth));
      lines += int((chars + size_t(perLine) - 1) / size_t(perLine));
      widest = std::max(widest, std::min(w, maxWidth));
    } else {
      lines += 1;
      widest = std::max(widest, w);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return {widest, lines * lineHeight};
}

bool Backend::canOpenURL(std::string_view url) { return Device::shared().canOpenURL(url); }

}  // namespace flumora::ui
