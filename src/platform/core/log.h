#pragma once

#include <functional>
#include <string_view>

namespace flumora {

// The console log: one line per call, to standard error. Components print
// their fixed message lines through it; there are no levels.
void logLine(std::string_view line);

// Redirects the log (tests read what was printed); an empty function restores
// standard error. Returns the previous sink.
using LogSink = std::function<void(std::string_view)>;
LogSink setLogSink(LogSink sink);

}  // namespace flumora
