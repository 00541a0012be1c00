#pragma once

// One HTTP call to the social network's Graph or REST API: the parameters go
// into the query (and, for POST, into a multipart body as well); the answer
// is read as JSON and reported to a delegate.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/delegate.h"
#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/net/http_response.h"
#include "platform/net/url_connection.h"

namespace flumora::social {

class SNRequest;

enum class SNRequestCallback {
  RequestLoading,
  DidReceiveResponse,
  DidLoadRawResponse,
  DidLoad,
  DidFailWithError,
};

// Every callback is optional; the request asks before each call. For one
// call: requestLoading, then didReceiveResponse once or more, then either
// didFailWithError alone (the connection failed) or didLoadRawResponse
// followed by at most one of didLoad and didFailWithError.
class SNRequestDelegate : public OptionalCallbacks<SNRequestCallback> {
 public:
  using OptionalCallbacks::OptionalCallbacks;

  virtual void requestLoading(SNRequest&) {}
  virtual void didReceiveResponse(SNRequest&, const net::HttpResponsePtr&) {}
  virtual void didLoadRawResponse(SNRequest&, std::string_view bytes) { (void)bytes; }
  // An array, a dictionary, or the raw body as data when it was no JSON object or array.
  virtual void didLoad(SNRequest&, const Value& result) { (void)result; }
  virtual void didFailWithError(SNRequest&, const ErrorPtr&) {}
};

// Parameter values are strings, images (UploadImage) or data. Other values
// are sent as their text: numbers as written, anything else as its description.
class SNRequest final : public net::UrlConnectionDelegate,
                        public std::enable_shared_from_this<SNRequest> {
 public:
  static constexpr std::string_view kStringBoundary = "3i2ndDfv2rTHiSisAbouNdArYfORhtTPEefj3q2f";
  static constexpr double kTimeoutInterval = 180.0;
  // Logged when a GET request holds an image or data parameter.
  static constexpr std::string_view kGetUploadMessage = "can not use GET to upload a file";
  // The description of a "false" answer.
  static constexpr std::string_view kFalseAnswerMessage = "This operation can not be completed";

  // A new idle request; nothing is sent until connect().
  static std::shared_ptr<SNRequest> getRequestWithParams(Dictionary params, std::string httpMethod,
                                                         std::weak_ptr<SNRequestDelegate> delegate,
                                                         std::string requestURL);

  // The base URL with the string parameters in its query, as a GET sends them.
  static std::string serializeURL(std::string_view baseUrl, const Dictionary& params);
  static std::string serializeURL(std::string_view baseUrl, const Dictionary& params,
                                  std::string_view httpMethod);

  ~SNRequest() override;
  SNRequest(const SNRequest&) = delete;
  SNRequest& operator=(const SNRequest&) = delete;

  std::shared_ptr<SNRequestDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<SNRequestDelegate> delegate) { delegate_ = std::move(delegate); }
  const std::string& url() const { return url_; }
  void setUrl(std::string url) { url_ = std::move(url); }
  const std::string& httpMethod() const { return httpMethod_; }
  void setHttpMethod(std::string method) { httpMethod_ = std::move(method); }
  const Dictionary& params() const { return params_; }
  Dictionary& params() { return params_; }
  void setParams(Dictionary params) { params_ = std::move(params); }
  // The running connection; none while idle.
  const std::shared_ptr<net::UrlConnection>& connection() const { return connection_; }
  // The body received so far; none before the first response and after the end.
  const std::optional<std::string>& responseText() const { return responseText_; }

  // Starts the call. While it runs, the connection keeps the request alive.
  void connect();
  bool loading() const { return connection_ != nullptr; }

  std::string generatePostBody() const;
  void utfAppendBody(std::string& body, std::string_view text) const;
  ErrorPtr formError(long code, Dictionary userInfo) const;
  // The answer's value, or none (with *error set when the answer is a failure).
  std::optional<Value> parseJsonResponse(std::string_view data, ErrorPtr* error) const;
  void failWithError(const ErrorPtr& error);
  void handleResponseData(std::string_view data);

  // The connection's callbacks.
  void didReceiveResponse(net::UrlConnection&, const net::HttpResponsePtr& response) override;
  void didReceiveData(net::UrlConnection&, std::span<const uint8_t> data) override;
  net::CachedUrlResponsePtr willCacheResponse(net::UrlConnection&,
                                              net::CachedUrlResponsePtr response) override;
  void didFinishLoading(net::UrlConnection&) override;
  void didFailWithError(net::UrlConnection&, const ErrorPtr& error) override;

 private:
  SNRequest();
  void endCall();

  std::weak_ptr<SNRequestDelegate> delegate_;
  std::string url_;
  std::string httpMethod_;
  Dictionary params_;
  std::shared_ptr<net::UrlConnection> connection_;
  std::optional<std::string> responseText_;
};

}  // namespace flumora::social
