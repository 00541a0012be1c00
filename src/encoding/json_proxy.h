#pragma once

#include "encoding/value.h"

namespace flumora::encoding {

// An object that stands for a JSON value: the JSON writer writes the value that
// proxyForJson returns in the object's place. An Object subclass implements it
// alongside Object.
class JsonProxy {
 public:
  virtual ~JsonProxy() = default;
  virtual Value proxyForJson() const = 0;
};

// The proxy interface of the object a value holds, if it has one.
inline const JsonProxy* jsonProxyOf(const Value& value) {
  if (!value.isObject()) return nullptr;
  return dynamic_cast<const JsonProxy*>(value.object().get());
}

}  // namespace flumora::encoding
