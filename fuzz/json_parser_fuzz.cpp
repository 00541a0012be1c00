// Both JSON readers, as objects and as fragments, on arbitrary bytes: they
// must agree with each other, never crash, and let no ill-formed UTF-8 through.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "encoding/ad_json.h"
#include "encoding/json_parser.h"

using namespace flumora;
using namespace flumora::encoding;

namespace {

// Byte-wise check against the table of well-formed UTF-8 sequences, kept
// apart from the reader's own (which checks long runs a block at a time).
bool wellFormed(std::string_view s) {
  auto in = [](unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; };
  for (size_t i = 0; i < s.size();) {
    unsigned b0 = uint8_t(s[i]);
    auto at = [&](size_t k) { return i + k < s.size() ? unsigned(uint8_t(s[i + k])) : 0u; };
    size_t n = 0;
    if (b0 < 0x80) {
      n = 1;
    } else if (in(b0, 0xC2, 0xDF)) {
      n = in(at(1), 0x80, 0xBF) ? 2 : 0;
    } else if (in(b0, 0xE0, 0xEF)) {
      bool ok = in(at(1), b0 == 0xE0 ? 0xA0 : 0x80, b0 == 0xED ? 0x9F : 0xBF);
      n = ok && in(at(2), 0x80, 0xBF) ? 3 : 0;
    } else if (in(b0, 0xF0, 0xF4)) {
      bool ok = in(at(1), b0 == 0xF0 ? 0x90 : 0x80, b0 == 0xF4 ? 0x8F : 0xBF);
      n = ok && in(at(2), 0x80, 0xBF) && in(at(3), 0x80, 0xBF) ? 4 : 0;
    }
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Every string in a value read from JSON, keys too, is well-formed UTF-8.
bool allStringsWellFormed(const Value& v) {
  if (v.isString()) return wellFormed(v.str());
  for (const Value& e : v.array())
    if (!allStringsWellFormed(e)) return false;
  for (const auto& e : v.dict())
    if (!wellFormed(e.key.str()) || !allStringsWellFormed(e.value)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  QVJsonParser parser;
  Ad_QVJSON ad;
  parser.setMaxDepth(0);
  ad.setMaxDepth(0);
  for (bool fragment : {false, true}) {
    std::optional<Value> a =
        fragment ? parser.fragmentWithString(text) : parser.objectWithString(text);
    ErrorPtr error;
    std::optional<Value> b = ad.objectWithString(text, fragment, &error);
    // Same grammar: the same value, or a failure in both with the same outermost code.
    if (a.has_value() != b.has_value()) std::abort();
    if (a && !(*a == *b)) std::abort();
    if (a && !allStringsWellFormed(*a)) std::abort();
    if (!a) {
      const JsonErrorTrace* trace = parser.errorTrace();
      if (!trace || trace->empty() || !error || trace->back()->code() != error->code())
        std::abort();
    }
  }
  return 0;
}
