#pragma once

// Whole-input reads and whole-output writes for the command-line tools, each
// failure with the system's reason, so that a read error is never taken for
// bad input and a failed write never for success.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace flumora::tools {

// The contents of `file`, or of standard input for "-"; nullopt and the reason.
inline std::optional<std::string> readAll(const std::string& file, std::string& why) {
  FILE* in = file == "-" ? stdin : std::fopen(file.c_str(), "rb");
  if (!in) {
    why = std::strerror(errno);
    return std::nullopt;
  }
  std::string text;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, n);
  bool failed = std::ferror(in) != 0;
  int error = errno;
  if (in != stdin) std::fclose(in);
  if (failed) {
    why = std::strerror(error);
    return std::nullopt;
  }
  return text;
}

// Writes `text` to standard output and flushes it; false and the reason.
inline bool writeAll(std::string_view text, std::string& why) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    why = std::strerror(errno ? errno : EIO);
    return false;
  }
  return true;
}

}  // namespace flumora::tools
