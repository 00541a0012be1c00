/*
 * Formats numbers compactly and converts between JSON text and values through the ad system's JSON
 * class. Each JSON helper makes its own parser or writer for the call, so the helpers share no
 * state.
 */
#include "ads/foundation/ad_macros.h"

#include "encoding/ad_json.h"
#include "platform/core/number_text.h"

namespace flumora {

// Example: 1.5 prints as "1.500000" and trims to "1.5"; 2 prints as "2.000000", trims to "2." and
// then to "2".
std::string AdNumberUtilities::stringWithFloat(double value) {
  std::string text = formatDouble("%f", value);
  // Only a fractional part may be trimmed: "inf" and "nan" have no point.
  if (text.find('.') == std::string::npos) return text;
  while (!text.empty() && text.back() == '0') text.pop_back();
  // The point goes only when the zeros before it were all trimmed, so "10.000000" keeps its own
  // zero and gives "10".
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

}  // namespace flumora

namespace flumora {

std::optional<Dictionary> AdMacros::readJson(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  encoding::Ad_QVJSON json;
  ErrorPtr error;
  std::optional<Value> value = json.objectWithString(text, &error);
  // An error from the parser wins even when a value also came back; arrays and scalars at the top
  // give none, like a parse failure.
  if (error || !value || !value->isDictionary()) return std::nullopt;
  return value->dict();
}

std::optional<std::string> AdMacros::jsonify(const Value& value) {
  if (value.isNull()) return std::nullopt;
  encoding::Ad_QVJSON json;
  // A write failure gives "" rather than none, so callers can still tell a null input from an
  // unwritable one.
  return json.stringWithObject(value).value_or("");
}

}  // namespace flumora
