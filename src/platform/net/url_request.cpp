#include "platform/net/url_request.h"

namespace flumora::net {

void UrlRequest::setValueForHttpHeaderField(std::optional<std::string_view> value,
                                            std::string_view name) {
  if (value)
    headers_.set(name, *value);
  else
    headers_.remove(name);
}

}  // namespace flumora::net
