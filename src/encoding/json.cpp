/*
 * QVJSON passes each read to its own parser and each write to its own writer. On failure it copies
 * that component's error trace into its own and can hand the last error to the caller. The free
 * functions each use a fresh parser or writer, so no settings or trace carry over between calls,
 * and on failure they log one line describing the trace.
 */
#include "encoding/json.h"

#include "encoding/json_log.h"

namespace flumora::encoding {

QVJSON::QVJSON()
    : jsonParser_(std::make_unique<QVJsonParser>()), jsonWriter_(std::make_unique<QVJsonWriter>()) {
  // The base constructor's setMaxDepth cannot reach this override; repeat it
  // now that the parser and the writer exist.
  setMaxDepth(512);
}

QVJSON::~QVJSON() = default;

void QVJSON::setMaxDepth(uint32_t maxDepth) {
  QVJsonBase::setMaxDepth(maxDepth);
  if (jsonParser_) jsonParser_->setMaxDepth(maxDepth);
  if (jsonWriter_) jsonWriter_->setMaxDepth(maxDepth);
}

void QVJSON::keepFailure(const QVJsonBase& from, ErrorPtr* error) {
  replaceErrorTrace(from.errorTrace());
  if (error) {
    // The trace's last entry is the outermost error; an absent or empty trace leaves the
    // out-parameter null.
    const JsonErrorTrace* trace = errorTrace();
    *error = trace && !trace->empty() ? trace->back() : nullptr;
  }
}

std::optional<Value> QVJSON::objectWithString(std::optional<std::string_view> text) {
  return objectWithString(text, false, nullptr);
}

std::optional<Value> QVJSON::objectWithString(std::optional<std::string_view> text,
                                              bool allowScalar, ErrorPtr* error) {
  // allowScalar chooses the fragment parse, which accepts any JSON value instead of only a
  // dictionary or an array.
  std::optional<Value> value =
      allowScalar ? jsonParser_->fragmentWithString(text) : jsonParser_->objectWithString(text);
  if (!value) {
    // The offset is read before the trace is copied; a failed write clears it, because a write has
    // no reading position.
    errorOffset_ = jsonParser_->errorOffset();
    keepFailure(*jsonParser_, error);
  }
  return value;
}

std::optional<std::string> QVJSON::stringWithObject(const Value& value) {
  return stringWithObject(value, false, nullptr);
}

std::optional<std::string> QVJSON::stringWithObject(const Value& value, bool allowScalar,
                                                    ErrorPtr* error) {
  std::optional<std::string> text =
      allowScalar ? jsonWriter_->stringWithFragment(value) : jsonWriter_->stringWithObject(value);
  if (!text) {
    // Reset so errorOffset() reports nullopt after a failed write rather than the offset of an
    // earlier failed read.
    errorOffset_.reset();
    keepFailure(*jsonWriter_, error);
  }
  return text;
}

namespace {

void logFailure(std::string_view what, const QVJsonBase& from) {
  // For example, a failing JSONValue logs "-JSONValue failed. Error trace is: " followed by the
  // described trace.
  std::string line = "-";
  line += what;
  line += " failed. Error trace is: ";
  line += describeErrorTrace(from.errorTrace());
  jsonLog(line);
}

}  // namespace

std::optional<Value> JSONValue(std::string_view text) {
  QVJsonParser parser;
  std::optional<Value> value = parser.objectWithString(text);
  if (!value) logFailure("JSONValue", parser);
  return value;
}

std::optional<Value> JSONFragmentValue(std::string_view text) {
  QVJsonParser parser;
  std::optional<Value> value = parser.fragmentWithString(text);
  if (!value) logFailure("JSONFragmentValue", parser);
  return value;
}

std::optional<std::string> JSONRepresentation(const Value& value) {
  QVJsonWriter writer;
  std::optional<std::string> text = writer.stringWithObject(value);
  if (!text) logFailure("JSONRepresentation", writer);
  return text;
}

std::optional<std::string> JSONFragment(const Value& value) {
  QVJsonWriter writer;
  std::optional<std::string> text = writer.stringWithFragment(value);
  if (!text) logFailure("JSONFragment", writer);
  return text;
}

}  // namespace flumora::encoding
