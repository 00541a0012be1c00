#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/url.h"
#include "platform/net/http_headers.h"

namespace flumora::net {

class HttpResponse;
using HttpResponsePtr = std::shared_ptr<const HttpResponse>;

// The status line and header fields of one HTTP answer.
class HttpResponse final : public Object {
 public:
  HttpResponse(Url url, int statusCode, HttpHeaders headers);

  const Url& url() const { return url_; }
  int statusCode() const { return statusCode_; }
  const HttpHeaders& allHeaderFields() const { return headers_; }
  std::optional<std::string> valueForHttpHeaderField(std::string_view name) const {
    return headers_.value(name);
  }
  // The declared body length, or -1 when the answer does not declare one.
  int64_t expectedContentLength() const { return expectedContentLength_; }
  // From Content-Type: the lowercased media type (empty when none) and the charset.
  const std::string& mimeType() const { return mimeType_; }
  const std::optional<std::string>& textEncodingName() const { return textEncodingName_; }

  std::string className() const override { return "HTTPURLResponse"; }
  std::string description() const override;

 private:
  Url url_;
  int statusCode_;
  HttpHeaders headers_;
  int64_t expectedContentLength_ = -1;
  std::string mimeType_;
  std::optional<std::string> textEncodingName_;
};

}  // namespace flumora::net
