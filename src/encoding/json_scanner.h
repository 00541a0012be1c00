#pragma once

// The JSON scanner that both JSON readers share: recursive descent over the
// UTF-8 bytes of a text, reporting faults innermost first to an error sink.

#include <cstdint>
#include <string>
#include <string_view>

#include "encoding/json_base.h"
#include "encoding/json_value_stack.h"
#include "encoding/value.h"

namespace flumora::encoding {

class JsonScanner {
 public:
  // Scans one value from text (which ends at its first NUL byte, if any) and
  // then requires nothing but whitespace. On failure returns false with the
  // reasons reported to sink. maxDepth 0 means no limit beyond the ceiling.
  bool scanDocument(std::string_view text, uint32_t maxDepth, JsonErrorSink& sink, Value& out);
  // After a failed scanDocument: the byte offset in the text where scanning
  // stopped (the offending byte, or the text's end when it ended too early).
  size_t failureOffset() const { return failureOffset_; }

 private:
  int peek() const { return c_ < end_ ? static_cast<unsigned char>(*c_) : 0; }
  // Most calls find no whitespace at all, and most of the rest one space
  // (after a colon); only a longer run goes out of line.
  void skipWhitespace() {
    if (c_ < end_ && isWhitespace(static_cast<unsigned char>(*c_))) {
      if (end_ - c_ >= 2 && !isWhitespace(static_cast<unsigned char>(c_[1])))
        ++c_;
      else
        skipWhitespaceRun();
    }
  }
  static bool isWhitespace(unsigned char b) { return b == ' ' || (b >= 0x09 && b <= 0x0D); }
  void skipWhitespaceRun();
  // Skips whitespace as skipWhitespace does, first trying the length of the
  // run last seen at the same kind of place, which indented text repeats.
  inline void skipWhitespaceLike(uint8_t& lastRun);
  // The remembered runs of the current depth: between the members of a
  // container (after its opening bracket and after each comma), and before
  // its closing bracket.
  uint8_t& memberRun() { return memberRuns_[uint32_t(depth_) % kRunSlots]; }
  uint8_t& closingRun() { return closingRuns_[uint32_t(depth_) % kRunSlots]; }
  // Every scanning step builds its result in `out`, which is always a freshly
  // made null value: the result is constructed in its place, not assigned.
  bool scanValue(Value& out);
  bool scanRestOfArray(Value& out);
  bool scanRestOfDictionary(Value& out);
  // A key (kKey) shares the block of an equal long key met before.
  template <bool kKey>
  bool scanRestOfString(Value& out);
  // A key, first tried at the length of the key last seen at the same place:
  // the same depth, the same position in its dictionary and after a key of
  // the same length (records of one shape repeat). previous is the length
  // of the key before (0 for the first), and becomes this key's.
  inline bool scanRestOfKey(size_t position, uint32_t& previous, Value& out);
  // The next element onto values_, the value of the member at entries_[at].
  inline bool scanElement();
  // A value at c_, whose first byte is b, that holds no container.
  inline bool scanScalar(int b, Value& out);
  inline bool scanMember(size_t at);
  // "[]" or "{}" at c_ (whose first byte is a bracket) into out.
  inline bool scanEmptyContainer(Value& out);
  bool scanRestOfLiteral(std::string_view rest, std::string_view message);
  bool scanNumber(Value& out);
  bool scanUnicodeChar(std::string& into);
  bool scanHexQuad(unsigned& value);
  bool enterContainer();

  void fail(unsigned code, std::string_view description) { report(code, description, false); }
  void wrap(unsigned code, std::string_view description) { report(code, description, true); }
  // Out of line and cold: the scanning steps keep only a call on their
  // failure paths, which leaves their hot paths fewer registers to save.
  [[gnu::cold, gnu::noinline]] void report(unsigned code, std::string_view description,
                                           bool chainsInner);

  const char* c_ = nullptr;
  const char* end_ = nullptr;
  size_t failureOffset_ = 0;
  uint32_t limit_ = 0;
  int32_t depth_ = 0;
  JsonErrorSink* sink_ = nullptr;
  // Where the document being read keeps its long strings and its containers.
  detail::DocumentArena* arena_ = nullptr;
  // Elements and members of the open containers, innermost last; a container
  // is built from its slice in one allocation when it closes. Their values
  // refer into the arena without counting, so they are forgotten, never
  // destroyed.
  JsonValueStack<Value> values_;
  JsonValueStack<Dictionary::Entry> entries_;
  // Decoded text of a string that holds escapes.
  std::string scratch_;
  static constexpr uint32_t kRunSlots = 32;
  uint8_t memberRuns_[kRunSlots] = {};
  uint8_t closingRuns_[kRunSlots] = {};
  static constexpr uint32_t kKeyDepths = 8, kKeySlots = 256;
  // Up to kLongestGuess: a longer key is not guessed.
  static constexpr uint32_t kLongestGuess = 63;
  uint8_t keyLengths_[kKeyDepths][kKeySlots] = {};
};

}  // namespace flumora::encoding
