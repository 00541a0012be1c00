#pragma once

#include <optional>
#include <string>

#include "platform/core/url.h"
#include "platform/net/http_headers.h"

namespace flumora::net {

enum class CachePolicy : int {
  UseProtocolCachePolicy = 0,
  // Always from the network; the shared cache is not read.
  ReloadIgnoringLocalCacheData = 1,
  ReturnCacheDataElseLoad = 2,
  ReturnCacheDataDontLoad = 3,
};

// One HTTP request to send: a plain value.
class UrlRequest {
 public:
  static constexpr double kDefaultTimeoutInterval = 60.0;

  UrlRequest() = default;
  explicit UrlRequest(std::optional<Url> url,
                      CachePolicy cachePolicy = CachePolicy::UseProtocolCachePolicy,
                      double timeoutInterval = kDefaultTimeoutInterval)
      : url_(std::move(url)), cachePolicy_(cachePolicy), timeoutInterval_(timeoutInterval) {}

  // A GET of the URL the text forms (no URL when it forms none).
  static UrlRequest withURL(std::string_view text) { return UrlRequest(Url::fromString(text)); }

  const std::optional<Url>& url() const { return url_; }
  // The URL's text; empty without a URL.
  const std::string& urlString() const;
  void setUrl(std::optional<Url> url) { url_ = std::move(url); }
  const std::string& httpMethod() const { return method_; }
  void setHttpMethod(std::string method) { method_ = std::move(method); }
  CachePolicy cachePolicy() const { return cachePolicy_; }
  void setCachePolicy(CachePolicy p) { cachePolicy_ = p; }
  // Seconds without any progress before the load fails as timed out.
  double timeoutInterval() const { return timeoutInterval_; }
  void setTimeoutInterval(double seconds) { timeoutInterval_ = seconds; }
  bool httpShouldHandleCookies() const { return handleCookies_; }
  void setHttpShouldHandleCookies(bool b) { handleCookies_ = b; }
  // For content from outside (ads): the request runs on a session of its own
  // whose cookies live in memory, never with the shared store's cookies
  // (where the user's logins are).
  bool isOutsideContent() const { return outsideContent_; }
  void setOutsideContent(bool b) { outsideContent_ = b; }
  // A request of outside content that nobody waits for (a ping): it runs on
  // connections of its own, so that pings left hanging by a server never
  // hold the connections the requests someone waits for need.
  bool isBackground() const { return background_; }
  void setBackground(bool b) { background_ = b; }

  const HttpHeaders& allHttpHeaderFields() const { return headers_; }
  std::optional<std::string> valueForHttpHeaderField(std::string_view name) const {
    return headers_.value(name);
  }
  // Absent removes the field.
  void setValueForHttpHeaderField(std::optional<std::string_view> value, std::string_view name);
  void addValueForHttpHeaderField(std::string_view value, std::string_view name) {
    headers_.add(name, value);
  }

  const std::string& httpBody() const { return body_; }
  void setHttpBody(std::string bytes) { body_ = std::move(bytes); }

 private:
  std::optional<Url> url_;
  std::string method_ = "GET";
  CachePolicy cachePolicy_ = CachePolicy::UseProtocolCachePolicy;
  double timeoutInterval_ = kDefaultTimeoutInterval;
  bool handleCookies_ = true;
  bool outsideContent_ = false;
  bool background_ = false;
  HttpHeaders headers_;
  std::string body_;
};

}  // namespace flumora::net
