#pragma once

// The JSON appender that both JSON writers share: appends values to a text,
// compact or indented, reporting faults innermost first to an error sink.

#include <cstdint>
#include <string>
#include <string_view>

#include "encoding/json_base.h"
#include "encoding/value.h"

namespace flumora::encoding {

class JsonProxy;
class JsonOut;

// Room that whole texts are written in before they are handed out at their
// exact length: grown without being filled first, and kept from one write
// to the next (up to a bound), so that later writes of like size grow
// nothing. Copies of its owner start without one.
class JsonScratch {
 public:
  JsonScratch() = default;
  JsonScratch(const JsonScratch&) noexcept {}
  JsonScratch& operator=(const JsonScratch&) noexcept { return *this; }
  ~JsonScratch();

 private:
  friend class JsonOut;
  friend class JsonAppender;
  char* data_ = nullptr;
  size_t capacity_ = 0;
};

class JsonAppender {
 public:
  // What happens to values that have no JSON kind of their own.
  enum class Flavor {
    Strict,  // proxy objects are written as their proxy value; anything else fails
    Quoting  // objects, dates and data are written as quoted text; no proxies
  };

  explicit JsonAppender(Flavor flavor) : flavor_(flavor) {}

  bool humanReadable = false;
  bool sortKeys = false;

  // Where errors go and the nesting limit (maxDepth 0: no limit beyond the ceiling).
  void configure(uint32_t maxDepth, JsonErrorSink& sink);
  // Starts one write at depth 0.
  void begin(uint32_t maxDepth, JsonErrorSink& sink) {
    configure(maxDepth, sink);
    depth_ = 0;
  }

  bool appendValue(const Value& value, std::string& into);
  // The value's whole text into text (replacing what it held); on failure
  // text is left alone.
  bool writeWhole(const Value& value, std::string& text);
  bool appendArray(const Array& array, std::string& into);
  bool appendDictionary(const Dictionary& dictionary, std::string& into);
  bool appendString(std::string_view text, std::string& into);

  // A line feed and two spaces per level of the current depth.
  std::string indent() const;
  int32_t depth() const { return depth_; }

 private:
  // The steps of a write, through a cursor on the text (see JsonOut).
  bool writeValue(const Value& value, JsonOut& out);
  inline bool writeNested(const Value& value, JsonOut& out);
  bool writeArray(const Array& array, JsonOut& out);
  bool writeDictionary(const Dictionary& dictionary, JsonOut& out);
  bool enterContainer();
  [[gnu::noinline]] bool writeOther(const Value& value, JsonOut& out);
  bool writeProxyValue(const JsonProxy& proxy, JsonOut& out);
  inline bool writeMember(const Dictionary::Entry& member, bool first, JsonOut& out);
  // Strings kept inside their value with nothing to escape, null, booleans
  // and integers kept as decimals, written where they are met; false, with
  // nothing written, for anything else.
  inline bool writeSimple(const Value& value, JsonOut& out);
  [[gnu::noinline]] void failMember(std::string_view key);
  void writeIndent(JsonOut& out) const;
  void fail(unsigned code, std::string_view description) {
    if (sink_) sink_->report(code, description, false);
  }

  Flavor flavor_;
  uint32_t limit_ = kJsonDepthCeiling;
  int32_t depth_ = 0;
  JsonErrorSink* sink_ = nullptr;
  JsonScratch scratch_;
};

}  // namespace flumora::encoding
