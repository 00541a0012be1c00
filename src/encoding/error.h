#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "encoding/value.h"

namespace flumora {

class Error;
using ErrorPtr = std::shared_ptr<const Error>;

// A failure: a domain, an integer code and a details dictionary that holds
// the description, the underlying error and any other entries a component adds.
class Error final : public Object {
 public:
  static constexpr std::string_view kDescriptionKey = "LocalizedDescription";
  static constexpr std::string_view kUnderlyingErrorKey = "UnderlyingError";

  Error(std::string domain, long code, Dictionary details = {});

  static ErrorPtr make(std::string domain, long code, Dictionary details = {});
  // An error whose details hold the description and, when given, the underlying error.
  static ErrorPtr make(std::string domain, long code, std::string_view description,
                       ErrorPtr underlying = nullptr);

  const std::string& domain() const { return domain_; }
  long code() const { return code_; }
  const Dictionary& details() const { return details_; }
  // The description entry, or empty.
  std::string_view localizedDescription() const;
  ErrorPtr underlyingError() const;

  std::string className() const override { return "Error"; }
  // Error Domain=<domain> Code=<code> "<description>" [details without the description]
  std::string description() const override;
  bool isEqual(const Object& other) const override;

 private:
  std::string domain_;
  long code_;
  Dictionary details_;
};

}  // namespace flumora
