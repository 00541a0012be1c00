#include "platform/core/log.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "encoding/json_log.h"

namespace flumora {

namespace {
std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}
LogSink& currentSink() {
  static LogSink sink;
  return sink;
}

// The JSON library is silent unless its host gives it a sink; in Flumora its
// lines ("-JSONValue failed. ...") belong to this console log.
[[maybe_unused]] const bool jsonLinesHere = [] {
  encoding::setJsonLogSink([](std::string_view line) { logLine(line); });
  return true;
}();
}  // namespace

void logLine(std::string_view line) {
  LogSink sink;
  {
    std::lock_guard lock(sinkMutex());
    sink = currentSink();
  }
  if (sink) {
    sink(line);
    return;
  }
  std::string out(line);
  out.push_back('\n');
  std::fwrite(out.data(), 1, out.size(), stderr);
}

LogSink setLogSink(LogSink sink) {
  std::lock_guard lock(sinkMutex());
  LogSink previous = std::move(currentSink());
  currentSink() = std::move(sink);
  return previous;
}

}  // namespace flumora
