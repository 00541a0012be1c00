// SNRequest against the social network's stand-in over https.

#include <gtest/gtest.h>

#include "platform/net/isolated_env.h"
#include "platform/net/url_error.h"
#include "social/sn_contract.h"
#include "social/sn_request.h"
#include "social/social_config.h"
#include "social/upload_image.h"
#include "support/service_client.h"
#include "support/service_process.h"

using namespace flumora;
using namespace flumora::social;
using flumora::testing::ServiceProcess;

namespace {

// Declares all five callbacks and records their names in the order they arrive. It keeps the last
// value or error, and sets ended on either final callback, so that the run-loop wait in call() can
// stop.
struct Recorder : SNRequestDelegate {
  Recorder()
      : SNRequestDelegate({SNRequestCallback::RequestLoading, SNRequestCallback::DidReceiveResponse,
                           SNRequestCallback::DidLoadRawResponse, SNRequestCallback::DidLoad,
                           SNRequestCallback::DidFailWithError}) {}
  std::vector<std::string> events;
  Value result;
  ErrorPtr error;
  // Only didLoad and didFailWithError set this flag, because they are the two ways a request ends.
  bool ended = false;
  void requestLoading(SNRequest&) override { events.push_back("loading"); }
  void didReceiveResponse(SNRequest&, const net::HttpResponsePtr&) override {
    events.push_back("response");
  }
  void didLoadRawResponse(SNRequest&, std::string_view) override { events.push_back("raw"); }
  void didLoad(SNRequest&, const Value& v) override {
    events.push_back("load");
    // On a failed request result keeps its default Value, and error is the only outcome that is
    // set.
    result = v;
    ended = true;
  }
  void didFailWithError(SNRequest&, const ErrorPtr& e) override {
    events.push_back("fail");
    error = e;
    ended = true;
  }
};

class SocialServiceTest : public ::testing::Test {
 protected:
  // One service process serves the whole suite. release() hands ownership to the raw static
  // pointer, which TearDownTestSuite deletes. If start returns null, ASSERT_TRUE returns from this
  // function, so the pointer is never used.
  static void SetUpTestSuite() {
    service_ = ServiceProcess::start("flumora-social-service").release();
    ASSERT_TRUE(service_) << "the stand-in service did not start";
    service_->trustInThisProcess();
    // The URLs are built from the running process's origin, so every request in the suite goes to
    // this one process.
    config_ = SocialConfig::forService(service_->origin());
  }
  static void TearDownTestSuite() {
    // This deletes the process started in SetUpTestSuite. Nulling the pointer keeps a later suite
    // in the same program from seeing a freed pointer.
    delete service_;
    service_ = nullptr;
  }

  // The fixed parameters of every API call, and the token when given.
  static Dictionary apiParams(Dictionary extra = {}, const std::string& token = "") {
    extra.set(kSNFormatKey, kSNFormatValue);
    extra.set(kSNApiSdkKey, kSNApiSdkValue);
    extra.set(kSNApiSdkVersionKey, kSNApiSdkVersionValue);
    // An empty token leaves the access-token key out, which is how the tests make an anonymous
    // call.
    if (!token.empty()) extra.set(kSNAccessTokenKey, token);
    return extra;
  }

  // This builds a request with a new Recorder, connects it, and then runs the loop until a final
  // callback arrives or the wait gives up after 20. It uses EXPECT, not ASSERT, so the recorder is
  // returned even on a timeout, and the caller then finds missing events instead of a crash.
  static std::shared_ptr<Recorder> call(const std::string& url, Dictionary params,
                                        std::string method = "GET") {
    auto d = std::make_shared<Recorder>();
    auto request = SNRequest::getRequestWithParams(std::move(params), std::move(method), d, url);
    request->connect();
    EXPECT_TRUE(net::testing::runLoopUntil([&] { return d->ended; }, 20)) << url;
    return d;
  }
  static std::shared_ptr<Recorder> graph(const std::string& path, Dictionary params,
                                         std::string method = "GET") {
    // The path is appended as it stands, so "me/friends" becomes graphBaseUrl followed by
    // "me/friends".
    return call(config_.graphBaseUrl + path, std::move(params), std::move(method));
  }
  static std::shared_ptr<Recorder> rest(const std::string& name, Dictionary params) {
    // REST calls here are always GET. The method name is used directly as the last part of the
    // URL.
    return call(config_.restBaseUrl + name, std::move(params));
  }

  // These are set once in SetUpTestSuite and shared by every test of the fixture.
  static ServiceProcess* service_;
  static SocialConfig config_;
};
ServiceProcess* SocialServiceTest::service_ = nullptr;
SocialConfig SocialServiceTest::config_;

// Each path makes the service answer with one kind of body. Parsed bodies end in "load". HTML and
// a bare number come back as raw data Values, because they are not a JSON object or array.
// Failures end in "fail" in the client's error domain.
TEST_F(SocialServiceTest, GraphAnswersOfEveryKind) {
  struct Case {
    std::string path;
    Dictionary extra;
    std::optional<Value> result;  // none: a failure
    long code;
  };
  const Case cases[] = {
      {"answers/object", {}, Value(Dictionary{{"id", "42"}, {"name", "Answer"}}), 0},
      {"answers/array", {}, Value(Array{1, "two", Dictionary{{"three", 3}}}), 0},
      {"answers/true", {}, Value(Dictionary{{"result", "true"}}), 0},
      {"answers/html", {}, Value::data("<html><body><p>Not an API answer</p></body></html>"), 0},
      {"answers/number", {}, Value::data("42"), 0},
      {"answers/false", {}, std::nullopt, 10000},
      {"answers/error", {}, std::nullopt, 10000},
      {"answers/error_code", {}, std::nullopt, 190},
      {"answers/error_code", {{"code", "17"}}, std::nullopt, 17},
      {"answers/error_msg", {}, std::nullopt, 10000},
      {"answers/error_reason", {}, std::nullopt, 10000},
  };
  for (const Case& c : cases) {
    auto d = graph(c.path, apiParams(c.extra));
    // The trace is opened after graph() returns, so it labels only the checks below. The call's
    // own timeout message already names the URL.
    SCOPED_TRACE(c.path);
    if (c.result) {
      EXPECT_EQ(d->events, (std::vector<std::string>{"loading", "response", "raw", "load"}));
      EXPECT_EQ(d->result, *c.result);
      continue;
    }
    EXPECT_EQ(d->events, (std::vector<std::string>{"loading", "response", "raw", "fail"}));
    ASSERT_TRUE(d->error);
    EXPECT_EQ(d->error->domain(), "socialnetErrDomain");
    EXPECT_EQ(d->error->code(), c.code);
  }
  // A second request is needed to read the details. An "error" answer keeps its whole body as
  // details, with the message nested under "error", while a plain false gets a generated
  // error_msg.
  auto error = graph("answers/error", apiParams())->error;
  EXPECT_EQ(error->details().get("error").dict().get("message"), Value("Something went wrong."));
  auto no = graph("answers/false", apiParams())->error;
  EXPECT_EQ(no->details().get("error_msg"), Value("This operation can not be completed"));
}

// With the SDK version left out, the service rejects the call inside an "error" object. The client
// therefore reports 10000, and the service's own code 100 appears only in the details.
TEST_F(SocialServiceTest, FixedParametersAreRequired) {
  Dictionary withoutSdk = apiParams();
  withoutSdk.remove(kSNApiSdkVersionKey);
  auto d = graph("answers/true", withoutSdk);
  ASSERT_TRUE(d->error);
  EXPECT_EQ(d->error->code(), 10000);
  EXPECT_EQ(d->error->details().get("error").dict().get("code"), Value(100));
}

// The two API styles report a bad token differently. The graph path nests code 190 under "error",
// so the client error is 10000. The REST path answers with a top-level error_code, which becomes
// the client error code 190 itself.
TEST_F(SocialServiceTest, TokensFromTheLoginDialogOpenTheUserApi) {
  auto invalid = graph("me", apiParams({}, "not-a-token"));
  ASSERT_TRUE(invalid->error);
  EXPECT_EQ(invalid->error->code(), 10000);
  EXPECT_EQ(invalid->error->details().get("error").dict().get("code"), Value(190));
  auto missing = graph("me", apiParams());
  ASSERT_TRUE(missing->error);
  auto restInvalid = rest(std::string(kSNExpireSessionMethod), apiParams({}, "not-a-token"));
  ASSERT_TRUE(restInvalid->error);
  EXPECT_EQ(restInvalid->error->code(), 190);

  // loginToken asks the service for a token for that account, and the same token is then used for
  // both the graph and the REST calls.
  std::string token = flumora::testing::loginToken(service_->origin(), "mia@example.com");
  ASSERT_FALSE(token.empty());
  auto me = graph("me", apiParams({}, token));
  EXPECT_EQ(me->result.dict().get("name"), Value("Mia"));
  EXPECT_EQ(me->result.dict().get("email"), Value("mia@example.com"));
  auto friends = graph("me/friends", apiParams({}, token));
  EXPECT_TRUE(friends->result.isArray());
  EXPECT_EQ(friends->result.array().size(), 3u);
  // This REST method answers with a bare number, which SNRequest does not parse. The test
  // therefore expects the "me" id string wrapped as raw data.
  auto userId = rest("users.getLoggedInUser", apiParams({}, token));
  EXPECT_EQ(userId->result, Value::data(std::string(me->result.dict().get("id").str())))
      << "a bare number is handed over raw";

  // Logging out ends the token.
  auto expired = rest(std::string(kSNExpireSessionMethod), apiParams({}, token));
  EXPECT_EQ(expired->result, Value(Dictionary{{"result", "true"}}));
  // The same token that worked before the session was ended is now refused with 190 inside
  // "error".
  auto after = graph("me", apiParams({}, token));
  ASSERT_TRUE(after->error);
  EXPECT_EQ(after->error->details().get("error").dict().get("code"), Value(190));
}

// The service answers a multipart POST with a list of the parts it parsed. Five strings come
// first: "message" followed by the fixed keys and the token in the order apiParams set them. The
// two files follow at indexes 5 and 6.
TEST_F(SocialServiceTest, PostUploadsAreParsedByTheServer) {
  std::string token = flumora::testing::loginToken(service_->origin(), "uploader@example.com");
  ASSERT_FALSE(token.empty());
  // Both byte strings are given explicit lengths because they contain NUL bytes, and building them
  // from a plain char pointer would stop at the first NUL.
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  // The payload holds CRLF and a "--" line to check that body bytes which only look like framing
  // reach the server intact.
  std::string data("\x00\x01\x02\r\n--not-a-boundary\r\n", 23);
  Dictionary params{{"source", UploadImage::make(png)},
                    {"message", "caf\xC3\xA9 & friends"},
                    {"blob", Value::data(data)}};
  auto d = graph("me/photos", apiParams(params, token), "POST");
  ASSERT_FALSE(d->error) << d->error->description();
  const Array& parts = d->result.dict().get("parts").array();
  // The string fields first (the fixed ones among them), then the files in order.
  ASSERT_EQ(parts.size(), 7u);
  EXPECT_EQ(parts[0].dict().get("name"), Value("message"));
  EXPECT_EQ(parts[0].dict().get("value"), Value("caf\xC3\xA9 & friends"));
  const Dictionary& image = parts[5].dict();
  // File parts carry only a filename, taken from the dictionary key, and no form name. That is why
  // the name is empty and the filename is "source".
  EXPECT_EQ(image.get("name"), Value());
  EXPECT_EQ(image.get("filename"), Value("source"));
  EXPECT_EQ(image.get("content_type"), Value("image/png"));
  EXPECT_EQ(image.get("size"), Value(int(png.size())));
  const Dictionary& blob = parts[6].dict();
  EXPECT_EQ(blob.get("filename"), Value("blob"));
  // Raw data with no type of its own is sent as content/unknown, while an UploadImage is sent as
  // image/png.
  EXPECT_EQ(blob.get("content_type"), Value("content/unknown"));
  EXPECT_EQ(blob.get("size"), Value(int(data.size())));
}

// A second process is started only to get a real origin and then stopped, so the suite's shared
// service keeps running. The connection then fails before any response arrives: only "loading" and
// "fail" are recorded, and the error keeps its URL-error domain and code.
TEST_F(SocialServiceTest, StoppedServiceReachesTheFailureCallback) {
  auto other = ServiceProcess::start("flumora-social-service");
  ASSERT_TRUE(other);
  std::string url = SocialConfig::forService(other->origin()).graphBaseUrl + "answers/true";
  other->stop();
  auto d = call(url, apiParams());
  EXPECT_EQ(d->events, (std::vector<std::string>{"loading", "fail"}));
  ASSERT_TRUE(d->error);
  EXPECT_EQ(d->error->domain(), net::kUrlErrorDomain);
  EXPECT_EQ(d->error->code(), net::kUrlErrorCannotConnectToHost);
}

}  // namespace
