#pragma once

// The JSON facade and the one-call conveniences on strings and values.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "encoding/error.h"
#include "encoding/json_base.h"
#include "encoding/json_log.h"
#include "encoding/json_parser.h"
#include "encoding/json_writer.h"
#include "encoding/value.h"

namespace flumora::encoding {

// One parser and one writer behind one object. Its own errorTrace() is a copy
// of the trace of its last failed call; a successful call leaves it as it was.
class QVJSON : public QVJsonBase, public QVJsonParserInterface, public QVJsonWriterInterface {
 public:
  QVJSON();
  ~QVJSON() override;

  // Reading. The error out-parameter, when given, receives the outermost error.
  std::optional<Value> objectWithString(std::optional<std::string_view> text) override;
  std::optional<Value> objectWithString(std::optional<std::string_view> text, bool allowScalar,
                                        ErrorPtr* error);
  std::optional<Value> objectWithString(std::optional<std::string_view> text, ErrorPtr* error) {
    return objectWithString(text, false, error);
  }
  std::optional<Value> fragmentWithString(std::optional<std::string_view> text, ErrorPtr* error) {
    return objectWithString(text, true, error);
  }

  // Writing.
  std::optional<std::string> stringWithObject(const Value& value) override;
  std::optional<std::string> stringWithObject(const Value& value, bool allowScalar,
                                              ErrorPtr* error);
  std::optional<std::string> stringWithObject(const Value& value, ErrorPtr* error) {
    return stringWithObject(value, false, error);
  }
  std::optional<std::string> stringWithFragment(const Value& value, ErrorPtr* error) {
    return stringWithObject(value, true, error);
  }

  bool humanReadable() const override { return jsonWriter_->humanReadable(); }
  void setHumanReadable(bool humanReadable) override {
    jsonWriter_->setHumanReadable(humanReadable);
  }
  bool sortKeys() const override { return jsonWriter_->sortKeys(); }
  void setSortKeys(bool sortKeys) override { jsonWriter_->setSortKeys(sortKeys); }

  // The byte offset at which its last failed call stopped reading (see
  // QVJsonParser::errorOffset); nullopt when that call was a write.
  std::optional<size_t> errorOffset() const { return errorOffset_; }

  // The parser's limit; setting it sets both the parser's and the writer's.
  uint32_t maxDepth() const { return jsonParser_->maxDepth(); }
  void setMaxDepth(uint32_t maxDepth) override;

 private:
  // Keeps a copy of a failed call's trace and hands out its last error.
  void keepFailure(const QVJsonBase& from, ErrorPtr* error);

  std::unique_ptr<QVJsonParser> jsonParser_;
  std::unique_ptr<QVJsonWriter> jsonWriter_;
  std::optional<size_t> errorOffset_;
};

// One-call conveniences. On failure each returns nullopt and hands one line to
// the host's log sink (json_log.h; without a sink nothing is written).
//
// The text parsed as a dictionary or an array; on failure logs
// "-JSONValue failed. Error trace is: <trace>".
std::optional<Value> JSONValue(std::string_view text);
// The text parsed as any JSON value; logs "-JSONFragmentValue failed. ..." on failure.
std::optional<Value> JSONFragmentValue(std::string_view text);
// The value written as JSON (a dictionary or an array, or a proxy for one); logs
// "-JSONRepresentation failed. ..." on failure.
std::optional<std::string> JSONRepresentation(const Value& value);
// Any writable value as JSON; logs "-JSONFragment failed. ..." on failure.
std::optional<std::string> JSONFragment(const Value& value);

}  // namespace flumora::encoding
