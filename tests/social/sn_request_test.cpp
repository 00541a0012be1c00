/*
 * Unit tests for SNRequest that never touch the network: they cover query building in
 * serializeURL, multipart bodies from generatePostBody, body parsing in parseJsonResponse, the
 * routing of a finished body through handleResponseData to the delegate, and the connection
 * callbacks fed by hand. RecordingDelegate logs each callback it receives as a short string, so
 * that each test can compare the whole sequence at once. Which callbacks it receives depends on
 * the list given to its constructor, because the request invokes only the callbacks a delegate has
 * declared. makeRequest builds requests aimed at a fixed loopback URL. Tests call the request's
 * handlers directly instead of calling connect(). LogCapture reroutes the log for the scope of one
 * check.
 */
#include "social/sn_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoding/json.h"
#include "platform/core/log.h"
#include "platform/net/url_connection.h"
#include "platform/net/url_error.h"
#include "social/sn_contract.h"
#include "social/upload_image.h"

using namespace flumora;
using namespace flumora::social;

namespace {

// Writes down every call it declared itself able to take.
struct RecordingDelegate : SNRequestDelegate {
  // The list decides which callbacks the request will invoke. Every method is overridden, but a
  // method left off the list is never called, as the dispatch table below checks.
  explicit RecordingDelegate(std::initializer_list<SNRequestCallback> implemented)
      : SNRequestDelegate(implemented) {}

  std::vector<std::string> events;
  // This holds the last raw body. The dispatch test compares it with the body that was fed in.
  std::string raw;
  Value result;
  ErrorPtr error;

  void requestLoading(SNRequest&) override { events.push_back("loading"); }
  void didReceiveResponse(SNRequest&, const net::HttpResponsePtr& r) override {
    // The status code is recorded so that successive responses can be told apart, for example
    // "response 302" then "response 200".
    events.push_back("response " + std::to_string(r->statusCode()));
  }
  void didLoadRawResponse(SNRequest&, std::string_view bytes) override {
    events.push_back("raw");
    raw = bytes;
  }
  void didLoad(SNRequest&, const Value& v) override {
    events.push_back("load");
    result = v;
  }
  void didFailWithError(SNRequest&, const ErrorPtr& e) override {
    // The error code is part of the entry, for example "fail 190", so the tables can check the
    // outcome and the code in one comparison.
    events.push_back("fail " + std::to_string(e->code()));
    error = e;
  }
};

// Used wherever a test needs a delegate that takes every callback.
constexpr std::initializer_list<SNRequestCallback> kAll = {
    SNRequestCallback::RequestLoading, SNRequestCallback::DidReceiveResponse,
    SNRequestCallback::DidLoadRawResponse, SNRequestCallback::DidLoad,
    SNRequestCallback::DidFailWithError};

// Requests built here are never connected: the tests call their handlers directly. The delegate
// defaults to null for tests that only serialize or parse.
std::shared_ptr<SNRequest> makeRequest(std::shared_ptr<SNRequestDelegate> d = nullptr,
                                       Dictionary params = {}, std::string method = "GET") {
  return SNRequest::getRequestWithParams(std::move(params), std::move(method), d,
                                         "https://127.0.0.1:1/me");
}

// Captures the log for one test.
struct LogCapture {
  std::vector<std::string> lines;
  LogSink previous;
  LogCapture() {
    // setLogSink returns the sink it replaces. That sink is kept so the destructor can restore it,
    // which makes each capture last exactly as long as its scope.
    previous = setLogSink([this](std::string_view l) { lines.emplace_back(l); });
  }
  ~LogCapture() { setLogSink(previous); }
};

// The separator depends on the base URL: "?" if there is no query yet, "&" if there is one. It is
// added even when no parameters follow, and "&" is used only between pairs. Names are sent as they
// are, while values are percent-encoded except for letters, digits and "~-._". UTF-8 text is
// escaped byte by byte, so "é" becomes %C3%A9.
TEST(SNRequestSerializeURL, Cases) {
  struct Case {
    const char* base;
    Dictionary params;
    const char* expected;
  };
  const Case cases[] = {
      {"https://h/me", {}, "https://h/me?"},
      {"https://h/me?fields=id", {}, "https://h/me?fields=id&"},
      {"https://h/me?fields=id", {{"a", "1"}}, "https://h/me?fields=id&a=1"},
      {"https://h/me", {{"q", "a b&c"}}, "https://h/me?q=a%20b%26c"},
      // Names go out as they are; values are escaped byte by byte.
      {"https://h/me", {{"a b", "x"}, {"k", "~-._"}}, "https://h/me?a b=x&k=~-._"},
      {"https://h/me",
       {{"v", "!*'();:@&=+$,/?%#[]"}},
       "https://h/me?v=%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D"},
      {"https://h/me", {{"v", "\xC3\xA9<\"> "}}, "https://h/me?v=%C3%A9%3C%22%3E%20"},
      // Enumeration order is insertion order; numbers go as their text.
      {"https://h/me", {{"z", "1"}, {"a", 2}, {"m", "3"}}, "https://h/me?z=1&a=2&m=3"},
      // Uploads never go into the query.
      {"https://h/me",
       {{"picture", UploadImage::make("PNG")}, {"a", "1"}, {"blob", Value::data("xyz")}},
       "https://h/me?a=1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SNRequest::serializeURL(c.base, c.params), c.expected) << c.base;
}

// When the method is GET, each upload value is dropped from the query and logged once, so two
// uploads give two identical lines. With "POST" the uploads are still left out of the query, but
// nothing is logged. The first capture sits in its own block so that it has restored the sink
// before the second one starts.
TEST(SNRequestSerializeURL, UploadsInAGetAreLoggedOncePerFile) {
  Dictionary params{{"picture", UploadImage::make("PNG")}, {"blob", Value::data("x")}, {"a", "1"}};
  {
    LogCapture log;
    EXPECT_EQ(SNRequest::serializeURL("https://h/p", params), "https://h/p?a=1");
    EXPECT_EQ(log.lines, std::vector<std::string>(2, "can not use GET to upload a file"));
  }
  LogCapture log;
  EXPECT_EQ(SNRequest::serializeURL("https://h/p", params, "POST"), "https://h/p?a=1");
  EXPECT_TRUE(log.lines.empty());
}

// String parts come first in insertion order (message, count), and the numeric 3 goes as its text
// "3". File parts follow in insertion order (source, blob), with filename set to the key and a
// Content-Type header. Every part opens with "--" plus the boundary and ends with CRLF. The body
// closes with the boundary followed by "--". The expected body hard-codes the boundary, so it must
// match the one generatePostBody writes.
TEST(SNRequestPostBody, PartsInOrderWithUploadsLast) {
  // The image comes first in the dictionary but is written after every string.
  Dictionary params{{"source", UploadImage::make(std::string("\x89PNG\r\n\0x", 8))},
                    {"message", "h\xC3\xA9llo"},
                    {"blob", Value::data("raw")},
                    {"count", 3}};
  auto request = makeRequest(nullptr, params, "POST");
  const std::string b = "3i2ndDfv2rTHiSisAbouNdArYfORhtTPEefj3q2f";
  std::string expected = "--" + b + "\r\n" +
                         "Content-Disposition: form-data; name=\"message\"\r\n\r\n"
                         "h\xC3\xA9llo\r\n--" +
                         b + "\r\n" +
                         "Content-Disposition: form-data; name=\"count\"\r\n\r\n"
                         "3\r\n--" +
                         b + "\r\n" +
                         "Content-Disposition: form-data; filename=\"source\"\r\n"
                         "Content-Type: image/png\r\n\r\n" +
                         std::string("\x89PNG\r\n\0x", 8) + "\r\n--" + b + "\r\n" +
                         "Content-Disposition: form-data; filename=\"blob\"\r\n"
                         "Content-Type: content/unknown\r\n\r\n"
                         "raw\r\n--" +
                         b + "--\r\n";
  EXPECT_EQ(request->generatePostBody(), expected);
  // With no parameters, the body is only the closing boundary line.
  EXPECT_EQ(makeRequest(nullptr, {}, "POST")->generatePostBody(), "--" + b + "--\r\n");
}

// "true" becomes {"result":"true"}. "false" fails with 10000. error_code is read whether it is a
// number or a string ("17"), but a key named "error" takes precedence over it, giving 10000.
// Objects with error_msg or error_reason give both a value and an error. Other text, JSON scalars,
// " true" with a leading space and "TRUE" give neither a value nor an error.
TEST(SNRequestParse, Answers) {
  struct Case {
    std::string body;
    std::optional<Value> value;  // none: no value
    long errorCode;              // 0: no error
  };
  Value object = Dictionary{{"id", "4"}, {"name", "Mark"}};
  const Case cases[] = {
      {"true", Value(Dictionary{{"result", "true"}}), 0},
      {"false", std::nullopt, 10000},
      {R"([1,"two"])", Value(Array{1, "two"}), 0},
      {R"({"id":"4","name":"Mark"})", object, 0},
      {R"({"error":{"type":"OAuthException","message":"bad"}})", std::nullopt, 10000},
      {R"({"error_code":190,"error_msg":"Invalid token"})", std::nullopt, 190},
      {R"({"error_code":"17","error_msg":"slow down"})", std::nullopt, 17},
      {R"({"error":"x","error_code":190})", std::nullopt, 10000},
      // Described failures whose object is still handed back.
      {R"({"error_msg":"m","data":1})", Value(Dictionary{{"error_msg", "m"}, {"data", 1}}), 10000},
      {R"({"error_reason":"user_denied"})", Value(Dictionary{{"error_reason", "user_denied"}}),
       10000},
      // Not a JSON object or array, and no failure either.
      {"<html><body>hi</body></html>", std::nullopt, 0},
      {R"("just a string")", std::nullopt, 0},
      {"42", std::nullopt, 0},
      {"", std::nullopt, 0},
      {" true", std::nullopt, 0},
      {"TRUE", std::nullopt, 0},
      {"\xFF\xFE{}", std::nullopt, 0},
  };
  auto request = makeRequest();
  for (const Case& c : cases) {
    ErrorPtr error;
    // The same request parses every case, so no state left by one body may change the next result.
    std::optional<Value> value = request->parseJsonResponse(c.body, &error);
    EXPECT_EQ(value, c.value) << c.body;
    if (c.errorCode == 0) {
      EXPECT_FALSE(error) << c.body;
      continue;
    }
    ASSERT_TRUE(error) << c.body;
    EXPECT_EQ(error->domain(), "socialnetErrDomain");
    EXPECT_EQ(error->code(), c.errorCode) << c.body;
    // Every error answer describes itself by its whole object.
    if (c.body != "false") {
      EXPECT_EQ(encoding::QVJSON().objectWithString(std::string_view(c.body)),
                Value(error->details()))
          << c.body;
    }
  }
  ErrorPtr error;
  request->parseJsonResponse("false", &error);
  EXPECT_EQ(error->details(), (Dictionary{{"error_msg", "This operation can not be completed"}}));
  // Without an out-parameter the answer is read the same way.
  EXPECT_FALSE(request->parseJsonResponse("false", nullptr));
  // Passing null as the out-parameter must not change the result: both answers still return no
  // value.
  EXPECT_FALSE(request->parseJsonResponse(R"({"error_code":1})", nullptr));
}

// handleResponseData sends the raw bytes first, if that callback is declared, and then either load
// or fail. When a body yields both a value and an error, as with error_msg, only fail is sent. A
// failure is never redirected to load when only DidLoad is declared, and an empty list hears
// nothing at all.
TEST(SNRequestDelegateRules, FinishedBodyReachesOnlyWhatIsImplemented) {
  using C = SNRequestCallback;
  struct Case {
    std::initializer_list<SNRequestCallback> implemented;
    std::string body;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {kAll, "true", {"raw", "load"}},
      {kAll, "false", {"raw", "fail 10000"}},
      {kAll, R"({"error_code":190})", {"raw", "fail 190"}},
      {kAll, R"({"error_msg":"m","id":1})", {"raw", "fail 10000"}},
      {kAll, "<p>page</p>", {"raw", "load"}},
      {{C::DidLoadRawResponse}, "false", {"raw"}},
      {{C::DidLoadRawResponse}, "[1]", {"raw"}},
      {{C::DidLoad}, "false", {}},
      {{C::DidLoad}, "[1]", {"load"}},
      {{C::DidFailWithError}, "true", {}},
      {{C::DidFailWithError}, R"({"error":1})", {"fail 10000"}},
      {{}, "false", {}},
  };
  for (const Case& c : cases) {
    auto d = std::make_shared<RecordingDelegate>(c.implemented);
    auto request = makeRequest(d);
    request->handleResponseData(c.body);
    EXPECT_EQ(d->events, c.events) << c.body;
    // raw is compared only when the raw callback actually ran, because otherwise it was never set.
    if (!d->events.empty() && d->events[0] == "raw") {
      EXPECT_EQ(d->raw, c.body);
    }
  }
}

// Each call on the same request is dispatched on its own, and result is overwritten every time: a
// parsed array, then HTML as raw data, then the "true" dictionary.
TEST(SNRequestDelegateRules, ResultIsTheValueOrTheRawBytes) {
  auto d = std::make_shared<RecordingDelegate>(kAll);
  auto request = makeRequest(d);
  request->handleResponseData("[1,2]");
  EXPECT_EQ(d->result, Value(Array{1, 2}));
  request->handleResponseData("<html>x</html>");
  EXPECT_EQ(d->result, Value::data("<html>x</html>"));
  request->handleResponseData("true");
  EXPECT_EQ(d->result, Value(Dictionary{{"result", "true"}}));
}

TEST(SNRequestDelegateRules, GoneOrMissingDelegateHearsNothing) {
  auto d = std::make_shared<RecordingDelegate>(kAll);
  auto request = makeRequest(d);
  // The request does not keep its delegate alive. Once the test's only shared_ptr is reset,
  // delegate() is empty, and neither a finished body nor failWithError may reach the freed object.
  d.reset();
  request->handleResponseData("true");
  request->failWithError(request->formError(1, {}));
  EXPECT_FALSE(request->delegate());
  // A request created without any delegate must also take a failing body without effect.
  makeRequest()->handleResponseData("false");
}

// Drives the connection callbacks by hand, as a connection would.
TEST(SNRequestConnectionCallbacks, LastResponseOwnsTheBody) {
  auto d = std::make_shared<RecordingDelegate>(kAll);
  auto request = makeRequest(d);
  // The connection is never started for loading. It serves only as the argument the request's
  // connection callbacks expect.
  auto connection = net::UrlConnection::connectionWithRequest(
      net::UrlRequest(Url::fromString("https://127.0.0.1:1/")), request, false);
  ASSERT_TRUE(connection);
  auto response = [](int status) {
    return std::make_shared<const net::HttpResponse>(*Url::fromString("https://127.0.0.1:1/"),
                                                     status, net::HttpHeaders{});
  };
  auto bytes = [](std::string_view s) {
    // This is a view over the string's bytes, with no copy made. It is valid only while the
    // literal it points to exists, which holds for the literals used here.
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };
  EXPECT_FALSE(request->responseText());
  // A new response drops whatever the previous one buffered. "moved" is held after the 302, but
  // after the 200 the body is built only from "[1," and "2]".
  request->didReceiveResponse(*connection, response(302));
  request->didReceiveData(*connection, bytes("moved"));
  EXPECT_EQ(request->responseText(), "moved");
  request->didReceiveResponse(*connection, response(200));
  request->didReceiveData(*connection, bytes("[1,"));
  request->didReceiveData(*connection, bytes("2]"));
  // The request declines to cache any response.
  EXPECT_FALSE(request->willCacheResponse(*connection, nullptr));
  // Finishing sends the buffered "[1,2]" through the same dispatch as handleResponseData and then
  // clears the buffer.
  request->didFinishLoading(*connection);
  EXPECT_EQ(d->events, (std::vector<std::string>{"response 302", "response 200", "raw", "load"}));
  EXPECT_EQ(d->raw, "[1,2]");
  EXPECT_FALSE(request->responseText()) << "the buffer is dropped at the end";

  auto failing = std::make_shared<RecordingDelegate>(kAll);
  // The same request can be given a new delegate, and from then on only that delegate hears its
  // events.
  request->setDelegate(failing);
  ErrorPtr lost = net::makeUrlError(net::kUrlErrorNetworkConnectionLost, std::nullopt);
  request->didReceiveResponse(*connection, response(200));
  request->didReceiveData(*connection, bytes("partial"));
  // A failure after partial data sends no raw callback. The buffered "partial" is dropped, and the
  // delegate receives the very error object the connection passed in, here recorded with code
  // -1005.
  request->didFailWithError(*connection, lost);
  EXPECT_EQ(failing->events, (std::vector<std::string>{"response 200", "fail -1005"}));
  EXPECT_EQ(failing->error, lost) << "the platform's error goes through unchanged";
  EXPECT_FALSE(request->responseText());
}

TEST(SNRequestErrors, FormErrorUsesTheClientDomain) {
  // formError sets the client's own domain and passes the code and the details through as they are
  // given.
  ErrorPtr e = makeRequest()->formError(42, {{"error_msg", "x"}});
  EXPECT_EQ(e->domain(), kSNErrorDomain);
  EXPECT_EQ(e->code(), 42);
  EXPECT_EQ(e->details(), (Dictionary{{"error_msg", "x"}}));
}

}  // namespace
