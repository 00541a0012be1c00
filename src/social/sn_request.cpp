/*
 * Runs one API call. The call is built with getRequestWithParams and started with connect, which
 * serializes the parameters into the URL and, for POST, into a multipart body. The connection
 * calls back into this object: it collects the bytes in responseText_, then parses them as JSON or
 * forwards the failure. endCall returns the request to idle. The constructor is private and
 * connect uses shared_from_this, so a request must live in a shared_ptr.
 */
#include "social/sn_request.h"

#include <glib.h>

#include <cctype>
#include <cstdlib>

#include "encoding/json.h"
#include "platform/core/log.h"
#include "platform/core/run_loop.h"
#include "platform/core/url.h"
#include "platform/net/url_error.h"
#include "platform/net/url_request.h"
#include "social/sn_contract.h"
#include "social/upload_image.h"

namespace flumora::social {
namespace {

// Image and data values are uploads. They never go into a query, and only a POST body carries
// them.
bool isImage(const Value& v) { return v.as<UploadImage>() != nullptr; }
bool isUpload(const Value& v) { return isImage(v) || v.isData(); }

// The text a non-upload parameter is sent as.
std::string paramText(const Value& v) {
  if (v.isString()) return std::string(v.str());
  if (v.isNumber() || v.isBool()) return v.numberText();
  return v.description();
}

// The integer a value reads as: a number's integer part, or the leading
// decimal integer of a string (0 when it has none).
long integerOf(const Value& v) {
  if (v.isNumber() || v.isBool()) return long(v.intValue());
  if (!v.isString()) return 0;
  std::string s(v.str());
  return std::strtol(s.c_str(), nullptr, 10);
}

// This views the bytes as characters without copying them, so the view is valid only while the
// bytes live.
std::string_view asText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

SNRequest::SNRequest()
    : net::UrlConnectionDelegate({net::UrlConnectionCallback::DidReceiveResponse,
                                  net::UrlConnectionCallback::DidReceiveData,
                                  net::UrlConnectionCallback::WillCacheResponse,
                                  net::UrlConnectionCallback::DidFinishLoading,
                                  net::UrlConnectionCallback::DidFailWithError}) {}

SNRequest::~SNRequest() {
  // A request destroyed during a call stops its connection.
  if (connection_) connection_->cancel();
}

std::shared_ptr<SNRequest> SNRequest::getRequestWithParams(
    Dictionary params, std::string httpMethod, std::weak_ptr<SNRequestDelegate> delegate,
    std::string requestURL) {
  // A plain new is used because make_shared cannot reach the private constructor.
  std::shared_ptr<SNRequest> request(new SNRequest());
  request->params_ = std::move(params);
  request->httpMethod_ = std::move(httpMethod);
  request->delegate_ = std::move(delegate);
  request->url_ = std::move(requestURL);
  return request;
}

std::string SNRequest::serializeURL(std::string_view baseUrl, const Dictionary& params) {
  return serializeURL(baseUrl, params, "GET");
}

std::string SNRequest::serializeURL(std::string_view baseUrl, const Dictionary& params,
                                    std::string_view httpMethod) {
  std::optional<Url> parsed = Url::fromString(baseUrl);
  std::string_view separator = parsed && parsed->query() ? "&" : "?";
  std::string pairs;
  for (const Dictionary::Entry& entry : params) {
    if (isUpload(entry.value)) {
      // Only GET logs the skipped upload; a POST sends it in the body instead.
      if (httpMethod == "GET") logLine(kGetUploadMessage);
      continue;
    }
    if (!pairs.empty()) pairs += '&';
    // Only the value is escaped. The key goes in as written.
    pairs += entry.key.str();
    pairs += '=';
    pairs += escapeQueryValue(paramText(entry.value));
  }
  std::string out(baseUrl);
  out += separator;
  out += pairs;
  return out;
}

void SNRequest::connect() {
  if (auto d = delegate(); d && d->implements(SNRequestCallback::RequestLoading))
    d->requestLoading(*this);

  // A POST also carries its string parameters in the query, as well as in the body.
  std::string url = serializeURL(url_, params_, httpMethod_);
  net::UrlRequest request(Url::fromString(url), net::CachePolicy::ReloadIgnoringLocalCacheData,
                          kTimeoutInterval);
  request.setValueForHttpHeaderField(kSNUserAgent, "User-Agent");
  request.setHttpMethod(httpMethod_);
  if (httpMethod_ == "POST") {
    request.setValueForHttpHeaderField(
        "multipart/form-data; boundary=" + std::string(kStringBoundary), "Content-Type");
    request.setHttpBody(generatePostBody());
  }

  // The connection holds the request through shared_from_this, which keeps the request alive for
  // the length of the call.
  connection_ = net::UrlConnection::connectionWithRequest(request, shared_from_this());
  if (!connection_) {
    // Text that is no URL cannot be sent; the delegate hears of it as of any
    // other transport failure, on a later pass like every other callback.
    auto self = shared_from_this();
    // Capturing self keeps the request alive until the deferred failure has been reported.
    RunLoop::main().performDeferred(
        [self] { self->failWithError(net::makeUrlError(net::kUrlErrorBadUrl, std::nullopt)); });
  }
}

std::string SNRequest::generatePostBody() const {
  std::string body;
  std::string boundaryLine = "\r\n--" + std::string(kStringBoundary) + "\r\n";
  utfAppendBody(body, "--" + std::string(kStringBoundary) + "\r\n");

  // Uploads are set aside so that all their parts follow every string part.
  Dictionary uploads;
  for (const Dictionary::Entry& entry : params_) {
    if (isUpload(entry.value)) {
      uploads.set(entry.key.str(), entry.value);
      continue;
    }
    utfAppendBody(body, "Content-Disposition: form-data; name=\"" + std::string(entry.key.str()) +
                            "\"\r\n\r\n");
    utfAppendBody(body, paramText(entry.value));
    utfAppendBody(body, boundaryLine);
  }
  for (const Dictionary::Entry& entry : uploads) {
    // An upload part is named only by a filename, which is the parameter key.
    utfAppendBody(body, "Content-Disposition: form-data; filename=\"" +
                            std::string(entry.key.str()) + "\"\r\n");
    if (auto image = entry.value.as<UploadImage>()) {
      utfAppendBody(body, "Content-Type: image/png\r\n\r\n");
      body += image->pngRepresentation();
    } else {
      utfAppendBody(body, "Content-Type: content/unknown\r\n\r\n");
      // Data goes in as raw bytes, while an image goes in as its PNG encoding.
      body += asText(entry.value.bytes());
    }
    utfAppendBody(body, boundaryLine);
  }
  // Multipart parsers only accept a body whose last delimiter is the closing
  // one ("--" after the boundary), so the last delimiter line becomes that.
  body.insert(body.size() - 2, "--");
  // For example, the last "\r\n--B\r\n" has become "\r\n--B--\r\n". With no parameters at all, the
  // body is "--B--\r\n".
  return body;
}

void SNRequest::utfAppendBody(std::string& body, std::string_view text) const { body += text; }

ErrorPtr SNRequest::formError(long code, Dictionary userInfo) const {
  return Error::make(std::string(kSNErrorDomain), code, std::move(userInfo));
}

std::optional<Value> SNRequest::parseJsonResponse(std::string_view data, ErrorPtr* error) const {
  std::optional<std::string_view> text;
  // Text that is not valid UTF-8 leaves text absent, so it matches neither "true" nor "false"
  // below.
  if (g_utf8_validate(data.data(), gssize(data.size()), nullptr)) text = data;

  // A bare "true" answer becomes the object {"result": "true"}.
  if (text == "true") return Value(Dictionary{{"result", "true"}});
  if (text == "false") {
    if (error)
      *error =
          formError(kSNGeneralErrorCode, Dictionary{{kSNErrorMsgKey, Value(kFalseAnswerMessage)}});
    return std::nullopt;
  }

  // Text that is no JSON object or array is no failure: it has no value.
  encoding::QVJSON json;
  std::optional<Value> value = json.objectWithString(text);
  // An array is returned without any error checks. A missing value is returned with no error set.
  if (!value || value->isArray()) return value;

  const Dictionary& object = value->dict();
  auto fail = [&](long code) {
    if (error) *error = formError(code, object);
  };
  // The checks run in order: first the error key, then the error code. For example, an error code
  // of "190" becomes error code 190.
  if (object.contains(kSNErrorKey)) {
    fail(kSNGeneralErrorCode);
    return std::nullopt;
  }
  if (const Value* code = object.find(kSNErrorCodeKey)) {
    fail(integerOf(*code));
    return std::nullopt;
  }
  // These two describe a failure too, yet the object is still handed back.
  if (object.contains(kSNErrorMsgKey)) fail(kSNGeneralErrorCode);
  if (object.contains(kSNErrorReasonKey)) fail(kSNGeneralErrorCode);
  return value;
}

// Failures are only forwarded, and only if the delegate implements the callback.
void SNRequest::failWithError(const ErrorPtr& error) {
  if (auto d = delegate(); d && d->implements(SNRequestCallback::DidFailWithError))
    d->didFailWithError(*this, error);
}

void SNRequest::handleResponseData(std::string_view data) {
  auto d = delegate();
  // The raw bytes are reported before any parsing.
  if (d && d->implements(SNRequestCallback::DidLoadRawResponse)) d->didLoadRawResponse(*this, data);
  // The delegate may have gone away in the call above.
  d = delegate();
  // When the delegate implements neither result callback, the body is not parsed at all.
  if (!d || !(d->implements(SNRequestCallback::DidLoad) ||
              d->implements(SNRequestCallback::DidFailWithError)))
    return;

  ErrorPtr error;
  std::optional<Value> result = parseJsonResponse(data, &error);
  // Any error wins, even when parsing also returned an object (the message and reason cases). Then
  // only didFailWithError is called.
  if (error) {
    failWithError(error);
    return;
  }
  if (d->implements(SNRequestCallback::DidLoad))
    d->didLoad(*this, result ? *result : Value::data(data));
}

void SNRequest::didReceiveResponse(net::UrlConnection&, const net::HttpResponsePtr& response) {
  // Each response starts a fresh buffer, so only the bytes after the last response are parsed.
  responseText_ = std::string();
  if (auto d = delegate(); d && d->implements(SNRequestCallback::DidReceiveResponse))
    d->didReceiveResponse(*this, response);
}

void SNRequest::didReceiveData(net::UrlConnection&, std::span<const uint8_t> data) {
  // Bytes before any response (none reach us that way) still have a buffer to go to.
  if (!responseText_) responseText_ = std::string();
  *responseText_ += asText(data);
}

net::CachedUrlResponsePtr SNRequest::willCacheResponse(net::UrlConnection&,
                                                       net::CachedUrlResponsePtr) {
  // Returning nullptr hands no response back for caching.
  return nullptr;
}

void SNRequest::didFinishLoading(net::UrlConnection&) {
  // Holding self keeps the request alive through the delegate calls and through endCall dropping
  // the connection.
  auto self = shared_from_this();
  // A missing buffer is parsed as an empty body.
  std::string body = responseText_.value_or(std::string());
  handleResponseData(body);
  endCall();
}

void SNRequest::didFailWithError(net::UrlConnection&, const ErrorPtr& error) {
  auto self = shared_from_this();
  failWithError(error);
  endCall();
}

void SNRequest::endCall() {
  // Afterwards loading() is false and responseText() is absent, until connect runs again.
  responseText_.reset();
  connection_.reset();
}

}  // namespace flumora::social
