// Dictionary keys set and looked up through slices of the input itself, as a
// query-string reader does ("key=value&key=value"): whatever bytes surround a
// key, it is found, replaced and removed as the same key, and the dictionary
// agrees with a plain map. The first key starts at the first byte of the
// input, so a read before a key lands outside the buffer.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "encoding/value.h"

using namespace flumora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::pair<std::string_view, std::string_view>> pairs;
  while (!text.empty()) {
    size_t amp = text.find('&');
    std::string_view piece = text.substr(0, amp);
    size_t eq = piece.find('=');
    pairs.emplace_back(piece.substr(0, eq),
                       eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    text.remove_prefix(amp + 1);
  }

  Dictionary dict;
  std::map<std::string, std::string> model;
  for (const auto& [key, value] : pairs) {
    dict.set(key, Value(value));
    model[std::string(key)] = std::string(value);
  }
  if (dict.size() != model.size()) std::abort();
  for (const auto& [key, value] : pairs) {
    const Value* found = dict.find(key);
    if (!found || found->str() != model[std::string(key)]) std::abort();
    if (dict.find(std::string(key)) != found) std::abort();
  }
  // Removing through the slices empties it, each key once.
  for (const auto& [key, value] : pairs) {
    bool present = model.erase(std::string(key)) != 0;
    if (dict.remove(key) != present || dict.contains(key)) std::abort();
  }
  if (!dict.empty()) std::abort();
  return 0;
}
