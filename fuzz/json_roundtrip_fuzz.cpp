// Parse, write, parse again: every text either writer produces reads back as
// an equal value, compact or indented, sorted or not.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "encoding/ad_json.h"
#include "encoding/json_parser.h"
#include "encoding/json_writer.h"

using namespace flumora;
using namespace flumora::encoding;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the writer settings.
  const uint8_t mode = data[0];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  QVJsonParser parser;
  parser.setMaxDepth(0);
  std::optional<Value> value = parser.fragmentWithString(text);
  if (!value) return 0;

  QVJsonWriter writer;
  writer.setMaxDepth(0);
  writer.setHumanReadable(mode & 1);
  writer.setSortKeys(mode & 2);
  Ad_QVJSON ad;
  ad.setMaxDepth(0);
  ad.setHumanReadable(mode & 1);
  ad.setSortKeys(mode & 2);

  for (std::optional<std::string> written :
       {writer.stringWithFragment(*value), ad.stringWithFragment(*value)}) {
    // A value the parser produced must always be writable.
    if (!written) std::abort();
    std::optional<Value> again = parser.fragmentWithString(*written);
    if (!again || !(*again == *value)) std::abort();
  }
  return 0;
}
