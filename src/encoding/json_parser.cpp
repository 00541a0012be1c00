/*
 * Turns a text into a value through the scanner, collecting errors in the inherited trace. Each
 * call first clears the trace and the error offset, and objectWithString also rejects valid
 * fragments that are not dictionaries or arrays.
 */
#include "encoding/json_parser.h"

namespace flumora::encoding {

std::optional<Value> QVJsonParser::fragmentWithString(std::optional<std::string_view> text) {
  clearErrorTrace();
  errorOffset_.reset();
  if (!text) {
    addErrorWithCode(kQVJsonNilInput, "Input was 'nil'");
    return std::nullopt;
  }
  Value value;
  if (!scanner_.scanDocument(*text, maxDepth(), traceSink(), value)) {
    errorOffset_ = scanner_.failureOffset();
    return std::nullopt;
  }
  return value;
}

std::optional<Value> QVJsonParser::objectWithString(std::optional<std::string_view> text) {
  std::optional<Value> value = fragmentWithString(text);
  if (value && !value->isDictionary() && !value->isArray()) {
    addErrorWithCode(kQVJsonNotContainer, "Valid fragment, but not JSON");
    return std::nullopt;
  }
  return value;
}

}  // namespace flumora::encoding
