/*
 * Builds errors from a domain, a code and a details dictionary, and prints and compares them. The
 * description-and-underlying overload stores both as ordinary entries under fixed keys, so
 * localizedDescription, underlyingError and description all read them back from details_.
 */
#include "encoding/error.h"

namespace flumora {

Error::Error(std::string domain, long code, Dictionary details)
    : domain_(std::move(domain)), code_(code), details_(std::move(details)) {}

ErrorPtr Error::make(std::string domain, long code, Dictionary details) {
  return std::make_shared<const Error>(std::move(domain), code, std::move(details));
}

ErrorPtr Error::make(std::string domain, long code, std::string_view description,
                     ErrorPtr underlying) {
  Dictionary details;
  details.set(kDescriptionKey, Value(description));
  // The underlying error is added only when non-null, wrapped as an object value so that
  // underlyingError can recover it with as<Error>.
  if (underlying) details.set(kUnderlyingErrorKey, Value(ObjectPtr(std::move(underlying))));
  return make(std::move(domain), code, std::move(details));
}

std::string_view Error::localizedDescription() const { return details_.get(kDescriptionKey).str(); }

ErrorPtr Error::underlyingError() const { return details_.get(kUnderlyingErrorKey).as<Error>(); }

std::string Error::description() const {
  std::string out = "Error Domain=" + domain_ + " Code=" + std::to_string(code_);
  if (details_.contains(kDescriptionKey)) {
    out += " \"";
    out += localizedDescription();
    out += "\"";
  }
  // A copy, so the description entry can be dropped without touching details_; details holding
  // only a description print no UserInfo part.
  Dictionary rest = details_;
  rest.remove(kDescriptionKey);
  if (!rest.empty()) out += " UserInfo=" + Value(rest).description();
  return out;
}

bool Error::isEqual(const Object& other) const {
  // Any non-Error object fails the cast and compares unequal.
  auto* e = dynamic_cast<const Error*>(&other);
  return e && e->domain_ == domain_ && e->code_ == code_ && e->details_ == details_;
}

}  // namespace flumora
