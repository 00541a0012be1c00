/*
 * Keeps header fields as an ordered list of name and value pairs and matches names with ASCII case
 * folding. Lookup, replacement, joining and removal each scan the whole list.
 */
#include "platform/net/http_headers.h"

#include <glib.h>

#include <algorithm>

namespace flumora::net {

bool headerNameEquals(std::string_view a, std::string_view b) {
  // Sizes are compared first so the bounded comparison never reads past either view;
  // "content-type" equals "Content-Type".
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::optional<std::string> HttpHeaders::value(std::string_view name) const {
  for (const Field& f : fields_)
    if (headerNameEquals(f.first, name)) return f.second;
  return std::nullopt;
}

void HttpHeaders::set(std::string_view name, std::string_view value) {
  auto first = std::find_if(fields_.begin(), fields_.end(),
                            [&](const Field& f) { return headerNameEquals(f.first, name); });
  if (first == fields_.end()) {
    fields_.emplace_back(std::string(name), std::string(value));
    return;
  }
  // The first match takes the new value and later duplicates are erased, so setting A to 9 on
  // {A:1, B:2, a:3} gives {A:9, B:2}.
  first->second = std::string(value);
  fields_.erase(std::remove_if(first + 1, fields_.end(),
                               [&](const Field& f) { return headerNameEquals(f.first, name); }),
                fields_.end());
}

void HttpHeaders::add(std::string_view name, std::string_view value) {
  // Only the first field of that name is extended, so Accept: a plus b gives Accept: a, b.
  for (Field& f : fields_) {
    if (headerNameEquals(f.first, name)) {
      f.second += ", ";
      f.second += value;
      return;
    }
  }
  fields_.emplace_back(std::string(name), std::string(value));
}

void HttpHeaders::remove(std::string_view name) {
  fields_.erase(std::remove_if(fields_.begin(), fields_.end(),
                               [&](const Field& f) { return headerNameEquals(f.first, name); }),
                fields_.end());
}

Dictionary HttpHeaders::dictionary() const {
  Dictionary d;
  for (const Field& f : fields_) d.set(f.first, Value(f.second));
  return d;
}

}  // namespace flumora::net
