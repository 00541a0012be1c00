/*
 * Holds the UrlRequest members that need more than one inline line: the URL text with an empty
 * fallback, and setting or removing a header field.
 */
#include "platform/net/url_request.h"

namespace flumora::net {

const std::string& UrlRequest::urlString() const {
  static const std::string kNone;
  return url_ ? url_->absoluteString() : kNone;
}

void UrlRequest::setValueForHttpHeaderField(std::optional<std::string_view> value,
                                            std::string_view name) {
  if (value)
    headers_.set(name, *value);
  else
    headers_.remove(name);
}

}  // namespace flumora::net
