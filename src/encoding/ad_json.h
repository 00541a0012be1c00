#pragma once

// The ad system's JSON reader and writer in one class. It reads and writes the
// same text as QVJsonParser and QVJsonWriter; it differs in reporting one error
// (with a short chain) instead of a trace, and in writing values that have no
// JSON kind as quoted text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "encoding/error.h"
#include "encoding/json_appender.h"
#include "encoding/json_base.h"
#include "encoding/json_scanner.h"
#include "encoding/value.h"

namespace flumora::encoding {

inline constexpr std::string_view Ad_QVJSONErrorDomain = QVJSONErrorDomain;

class Ad_QVJSON {
 public:
  Ad_QVJSON() = default;

  // Reading: a failure returns nullopt and, when error is given, stores the
  // error there. An absent text stands for the nil input.
  std::optional<Value> objectWithString(std::optional<std::string_view> text, bool allowScalar,
                                        ErrorPtr* error);
  std::optional<Value> objectWithString(std::optional<std::string_view> text,
                                        ErrorPtr* error = nullptr) {
    return objectWithString(text, false, error);
  }
  std::optional<Value> fragmentWithString(std::optional<std::string_view> text,
                                          ErrorPtr* error = nullptr) {
    return objectWithString(text, true, error);
  }

  // Writing: dates, data and other objects become quoted text; no nesting limit
  // but the ceiling that keeps the stack safe.
  std::optional<std::string> stringWithObject(const Value& value, bool allowScalar,
                                              ErrorPtr* error);
  std::optional<std::string> stringWithObject(const Value& value, ErrorPtr* error = nullptr) {
    return stringWithObject(value, false, error);
  }
  std::optional<std::string> stringWithFragment(const Value& value, ErrorPtr* error = nullptr) {
    return stringWithObject(value, true, error);
  }

  // Nesting limit for parsing only; 0 means no limit.
  uint32_t maxDepth() const { return maxDepth_; }
  void setMaxDepth(uint32_t maxDepth) { maxDepth_ = maxDepth; }
  bool sortKeys() const { return appender_.sortKeys; }
  void setSortKeys(bool sortKeys) { appender_.sortKeys = sortKeys; }
  bool humanReadable() const { return appender_.humanReadable; }
  void setHumanReadable(bool humanReadable) { appender_.humanReadable = humanReadable; }
  std::string indent() const { return appender_.indent(); }

 private:
  uint32_t maxDepth_ = 512;
  JsonScanner scanner_;
  JsonAppender appender_{JsonAppender::Flavor::Quoting};
};

}  // namespace flumora::encoding
