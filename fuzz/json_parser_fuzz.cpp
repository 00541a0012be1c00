// Both JSON readers, as objects and as fragments, on arbitrary bytes: they
// must agree with each other and never crash.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "encoding/ad_json.h"
#include "encoding/json_parser.h"

using namespace flumora;
using namespace flumora::encoding;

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
    if (!a) {
      const JsonErrorTrace* trace = parser.errorTrace();
      if (!trace || trace->empty() || !error || trace->back()->code() != error->code())
        std::abort();
    }
  }
  return 0;
}
