/*
 * Holds one process-wide log sink guarded by a mutex. Logging copies the sink under the lock and
 * calls the copy after releasing it, so a sink that itself calls setJsonLogSink does not block.
 */
#include "encoding/json_log.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "encoding/json_check.h"

namespace flumora::encoding {

namespace {
std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}
JsonLogSink& currentSink() {
  static JsonLogSink sink;
  return sink;
}
JsonLogSink sinkNow() {
  std::lock_guard lock(sinkMutex());
  return currentSink();
}
}  // namespace

JsonLogSink setJsonLogSink(JsonLogSink sink) {
  std::lock_guard lock(sinkMutex());
  JsonLogSink previous = std::move(currentSink());
  currentSink() = std::move(sink);
  return previous;
}

void jsonLog(std::string_view line) {
  if (JsonLogSink sink = sinkNow()) sink(line);
}

void jsonCheckFailed(const char* message, const char* file, int line) {
  std::string text =
      std::string("Assertion failure: ") + message + " (" + file + ":" + std::to_string(line) + ")";
  if (JsonLogSink sink = sinkNow()) {
    sink(text);
  } else {
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
  // Aborts whether or not a sink was set, and even after the sink returns.
  std::abort();
}

}  // namespace flumora::encoding
