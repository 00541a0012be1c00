#pragma once

// Shared ground of the JSON reader and writer: the error domain, the error
// codes, the ordered error trace and the nesting limit.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/error.h"
#include "encoding/value.h"

namespace flumora::encoding {

inline constexpr std::string_view QVJSONErrorDomain = "org.flumora.json.ErrorDomain";

// Error codes shared by the parser and the writers.
enum QVJsonErrorCode : unsigned {
  kQVJsonUnsupported = 1,    // value type not supported
  kQVJsonBadNumber = 2,      // malformed number
  kQVJsonSyntax = 3,         // syntax error
  kQVJsonNotContainer = 4,   // not a container where one is required
  kQVJsonControlChar = 5,    // unescaped control character in a string
  kQVJsonBadUnicode = 6,     // bad unicode escape
  kQVJsonTooDeep = 7,        // nesting deeper than maxDepth
  kQVJsonBadEscape = 8,      // unknown escape sequence
  kQVJsonTrailingComma = 9,  // trailing comma
  kQVJsonGarbage = 10,       // text after the value
  kQVJsonEndOfInput = 11,    // input ended too early
  kQVJsonNilInput = 12,      // no input
  kQVJsonInvalidUtf8 = 13,   // bytes in a string that are not UTF-8
};

// Hard ceiling on nesting, applied even when maxDepth is 0 ("no limit") or set
// above it. Parsing and writing recurse once per level, a failure inside the
// innermost level leaves an error chain as long as the nesting, and destroying
// values and error chains recurses too; all of these must stay well inside a
// thread's stack, sanitizer builds included. Past the ceiling the operation
// fails with code 7 "Nested too deep".
inline constexpr uint32_t kJsonDepthCeiling = 2048;

// The nesting limit actually enforced for a configured maxDepth.
constexpr uint32_t effectiveDepthLimit(uint32_t maxDepth) {
  return (maxDepth == 0 || maxDepth > kJsonDepthCeiling) ? kJsonDepthCeiling : maxDepth;
}

// Receives the errors that the scanner and the appender find, innermost
// first. `chainsInner` marks the errors that wrap the error of the step that
// failed inside them; a sink that keeps a whole trace chains every error anyway.
class JsonErrorSink {
 public:
  virtual ~JsonErrorSink() = default;
  // False when nobody will read the errors, so messages need not be built.
  virtual bool wantsErrors() const { return true; }
  virtual void report(unsigned code, std::string_view description, bool chainsInner) = 0;
};

using JsonErrorTrace = std::vector<ErrorPtr>;

class QVJsonBase {
 public:
  // Called with the key "errorTrace" once before (prior = true) and once after
  // (prior = false) every change of the trace.
  using Observer = std::function<void(std::string_view key, bool prior)>;

  QVJsonBase();
  virtual ~QVJsonBase();
  QVJsonBase(const QVJsonBase&) = delete;
  QVJsonBase& operator=(const QVJsonBase&) = delete;

  // Appends an error; every error after the first carries the previous last one
  // as its underlying error.
  void addErrorWithCode(unsigned code, std::string_view description);
  void clearErrorTrace();
  // The errors of the current or last operation, oldest first; nullptr while absent.
  const JsonErrorTrace* errorTrace() const { return trace_ ? &*trace_ : nullptr; }

  uint32_t maxDepth() const { return maxDepth_; }
  virtual void setMaxDepth(uint32_t maxDepth) { maxDepth_ = maxDepth; }

  void setErrorTraceObserver(Observer observer) { observer_ = std::move(observer); }

 protected:
  // Replaces the trace with a copy of another (the facade keeps its own copy).
  void replaceErrorTrace(const JsonErrorTrace* trace);
  // A sink that adds every reported error to this object's trace.
  JsonErrorSink& traceSink() { return sink_; }

 private:
  class TraceSink : public JsonErrorSink {
   public:
    explicit TraceSink(QVJsonBase& owner) : owner_(owner) {}
    void report(unsigned code, std::string_view description, bool) override {
      owner_.addErrorWithCode(code, description);
    }

   private:
    QVJsonBase& owner_;
  };

  void announce(bool prior) {
    if (observer_) observer_("errorTrace", prior);
  }
  // Drops the errors newest first, so each error is freed while the ones it
  // chains to are still held by the trace and no destructor recursion builds up.
  static void dropTrace(std::optional<JsonErrorTrace>& trace);

  std::optional<JsonErrorTrace> trace_;
  uint32_t maxDepth_ = 0;
  Observer observer_;
  TraceSink sink_{*this};
};

// Printed trace for log lines: one error per line, innermost first, each with
// its domain, code and description (the chain is the list itself).
std::string describeErrorTrace(const JsonErrorTrace* trace);

// "%x" of the messages: lower-case hexadecimal without padding.
std::string hexDigits(unsigned code);

}  // namespace flumora::encoding
