#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/value.h"

namespace flumora::net {

// HTTP header fields in arrival order; names compare without regard to case.
class HttpHeaders {
 public:
  using Field = std::pair<std::string, std::string>;

  HttpHeaders() = default;
  // Fields exactly as given, a repeated name included (as Set-Cookie needs on the wire).
  HttpHeaders(std::initializer_list<Field> fields) : fields_(fields) {}

  // The first field of that name.
  std::optional<std::string> value(std::string_view name) const;
  // Replaces every field of that name (keeping the first one's position), or appends.
  void set(std::string_view name, std::string_view value);
  // Joins the value to an existing field with ", ", as repeated fields combine.
  void add(std::string_view name, std::string_view value);
  void remove(std::string_view name);

  const std::vector<Field>& fields() const { return fields_; }
  size_t size() const { return fields_.size(); }
  bool empty() const { return fields_.empty(); }
  // Name to value, in arrival order.
  Dictionary dictionary() const;

  bool operator==(const HttpHeaders& other) const = default;

 private:
  std::vector<Field> fields_;
};

bool headerNameEquals(std::string_view a, std::string_view b);

}  // namespace flumora::net
