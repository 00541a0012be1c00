#pragma once

// The JSON library says nothing on its own: every failure comes back as an
// error object with its position. A host that wants the one-call
// conveniences (JSONValue and its siblings) to report their failures as a
// line sets a sink here; without one those lines go nowhere.

#include <functional>
#include <string_view>

namespace flumora::encoding {

using JsonLogSink = std::function<void(std::string_view line)>;

// Sets the sink (an empty function silences the library again) and returns
// the previous one. Safe to call from any thread.
JsonLogSink setJsonLogSink(JsonLogSink sink);

// One line to the sink, if one is set.
void jsonLog(std::string_view line);

}  // namespace flumora::encoding
