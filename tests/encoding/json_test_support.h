#pragma once

// Helpers shared by the JSON tests.

#include <string>
#include <utility>
#include <vector>

#include "encoding/error.h"
#include "encoding/json_base.h"

namespace flumora::encoding::testing {

using Trace = std::vector<std::pair<long, std::string>>;

// (code, description) of each error, oldest first; also checks that every
// error is in the JSON domain and chains to the one before it.
inline Trace traceOf(const JsonErrorTrace* trace) {
  Trace out;
  if (!trace) return out;
  ErrorPtr previous;
  for (const ErrorPtr& e : *trace) {
    if (e->domain() != QVJSONErrorDomain) out.emplace_back(-1, "wrong domain: " + e->domain());
    if (e->underlyingError() != previous) out.emplace_back(-1, "broken chain");
    out.emplace_back(e->code(), std::string(e->localizedDescription()));
    previous = e;
  }
  return out;
}

// (code, description) of an error and its underlying errors, outermost first.
inline Trace chainOf(ErrorPtr e) {
  Trace out;
  for (; e; e = e->underlyingError())
    out.emplace_back(e->code(), std::string(e->localizedDescription()));
  return out;
}

inline std::string nested(size_t depth, std::string_view open = "[", std::string_view close = "]") {
  std::string s;
  s.reserve(depth * (open.size() + close.size()));
  for (size_t i = 0; i < depth; ++i) s += open;
  for (size_t i = 0; i < depth; ++i) s += close;
  return s;
}

}  // namespace flumora::encoding::testing
