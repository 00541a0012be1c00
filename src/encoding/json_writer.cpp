/*
 * Whole writes clear the error trace, start the appender with the writer's depth limit and trace
 * sink, and build a fresh string. stringWithObject takes only containers and otherwise follows
 * proxy values. The append methods reconfigure the appender without starting a new write.
 */
#include "encoding/json_writer.h"

#include "encoding/json_proxy.h"

namespace flumora::encoding {

std::optional<std::string> QVJsonWriter::stringWithFragment(const Value& value) {
  clearErrorTrace();
  appender_.begin(maxDepth(), traceSink());
  std::string out;
  if (!appender_.writeWhole(value, out)) return std::nullopt;
  return out;
}

std::optional<std::string> QVJsonWriter::stringWithObject(const Value& value) {
  if (value.isDictionary() || value.isArray()) return stringWithFragment(value);
  // Follow proxy values until one is a container; a chain of proxies is
  // bounded like nesting so that a proxy that answers itself ends.
  Value current = value;
  // For example, a proxy whose proxyForJson returns itself stops after kJsonDepthCeiling steps and
  // gets the not-container error.
  for (uint32_t steps = 0; steps < kJsonDepthCeiling; ++steps) {
    const JsonProxy* proxy = jsonProxyOf(current);
    if (!proxy) break;
    current = proxy->proxyForJson();
    if (current.isDictionary() || current.isArray()) {
      if (auto text = stringWithFragment(current)) return text;
      // A failed container write also ends the search, and its trace is replaced below.
      break;
    }
  }
  clearErrorTrace();
  addErrorWithCode(kQVJsonNotContainer, "Not valid type for JSON");
  return std::nullopt;
}

bool QVJsonWriter::appendValue(const Value& value, std::string& into) {
  // prepared() calls configure rather than begin, so the appender's current depth carries over
  // into this step.
  return prepared().appendValue(value, into);
}
bool QVJsonWriter::appendArray(const Array& array, std::string& into) {
  return prepared().appendArray(array, into);
}
bool QVJsonWriter::appendDictionary(const Dictionary& dictionary, std::string& into) {
  return prepared().appendDictionary(dictionary, into);
}
bool QVJsonWriter::appendString(std::string_view text, std::string& into) {
  return prepared().appendString(text, into);
}

}  // namespace flumora::encoding
