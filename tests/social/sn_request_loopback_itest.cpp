// SNRequest over real HTTP against a small loopback server.

#include <gtest/gtest.h>

#include "platform/net/isolated_env.h"
#include "platform/net/testing/test_server.h"
#include "platform/net/url_error.h"
#include "social/sn_request.h"
#include "social/upload_image.h"

using namespace flumora;
using namespace flumora::social;
using namespace flumora::net::testing;

namespace {

// Each callback notes its name and whether the request reported loading() at that moment. didLoad
// and didFailWithError also set ended, which the tests wait on.
struct Recorder : SNRequestDelegate {
  Recorder()
      : SNRequestDelegate({SNRequestCallback::RequestLoading, SNRequestCallback::DidReceiveResponse,
                           SNRequestCallback::DidLoadRawResponse, SNRequestCallback::DidLoad,
                           SNRequestCallback::DidFailWithError}) {}
  std::vector<std::string> events;
  std::vector<bool> loadingSeen;
  std::string raw;
  Value result;
  ErrorPtr error;
  bool ended = false;

  void note(SNRequest& r, std::string e) {
    events.push_back(std::move(e));
    loadingSeen.push_back(r.loading());
  }
  void requestLoading(SNRequest& r) override { note(r, "loading"); }
  void didReceiveResponse(SNRequest& r, const net::HttpResponsePtr& resp) override {
    note(r, "response " + std::to_string(resp->statusCode()));
  }
  void didLoadRawResponse(SNRequest& r, std::string_view bytes) override {
    note(r, "raw");
    raw = bytes;
  }
  void didLoad(SNRequest& r, const Value& v) override {
    note(r, "load");
    result = v;
    ended = true;
  }
  void didFailWithError(SNRequest& r, const ErrorPtr& e) override {
    note(r, "fail " + std::to_string(e->code()));
    error = e;
    ended = true;
  }
};

TEST(SNRequestConnect, GetSendsTheFixedHeadersAndReportsInOrder) {
  TestServer server;
  server.respond("/me", 200, R"({"id":"7"})", {{"Content-Type", "application/json"}});
  auto d = std::make_shared<Recorder>();
  auto request =
      SNRequest::getRequestWithParams({{"q", "a b"}}, "GET", d, server.url("/me").absoluteString());
  EXPECT_FALSE(request->loading());
  request->connect();
  EXPECT_TRUE(request->loading());
  // Runs the loop until a final callback arrives. If the wait fails, the assertion stops the test
  // before it reads any recorded state.
  ASSERT_TRUE(runLoopUntil([&] { return d->ended; }));
  EXPECT_EQ(d->events, (std::vector<std::string>{"loading", "response 200", "raw", "load"}));
  // requestLoading comes before the connection exists; the rest while it runs.
  EXPECT_EQ(d->loadingSeen, (std::vector<bool>{false, true, true, true}));
  EXPECT_FALSE(request->loading());
  // A JSON object body is parsed into a Dictionary.
  EXPECT_EQ(d->result, Value(Dictionary{{"id", "7"}}));
  ASSERT_EQ(server.requests().size(), 1u);
  const ReceivedRequest& sent = server.requests()[0];
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.query, "q=a%20b");
  EXPECT_EQ(sent.headers.value("User-Agent"), "SocialnetConnect");
  EXPECT_TRUE(sent.body.empty());
}

TEST(SNRequestConnect, PostCarriesStringsInQueryAndBody) {
  TestServer server;
  server.respond("/me/photos", 200, "true");
  auto d = std::make_shared<Recorder>();
  // A POST puts string parameters in both the query and the multipart body. The image goes into
  // the body as its own part.
  auto request = SNRequest::getRequestWithParams(
      {{"message", "hi there"}, {"source", UploadImage::make("\x89PNG-bytes")}}, "POST", d,
      server.url("/me/photos").absoluteString());
  request->connect();
  ASSERT_TRUE(runLoopUntil([&] { return d->ended; }));
  ASSERT_EQ(server.requests().size(), 1u);
  const ReceivedRequest& sent = server.requests()[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.query, "message=hi%20there");
  EXPECT_EQ(sent.headers.value("Content-Type"),
            "multipart/form-data; boundary=3i2ndDfv2rTHiSisAbouNdArYfORhtTPEefj3q2f");
  // The bytes sent are exactly what generatePostBody builds.
  EXPECT_EQ(sent.body, request->generatePostBody());
  ASSERT_EQ(sent.parts.size(), 2u) << "a standard multipart parser reads both parts";
  EXPECT_EQ(sent.parts[0].body, "hi there");
  EXPECT_EQ(sent.parts[1].body, "\x89PNG-bytes");
  EXPECT_EQ(sent.parts[1].headers.value("Content-Type"), "image/png");
  // A body that is not a JSON object or array comes back wrapped under "result".
  EXPECT_EQ(d->result, Value(Dictionary{{"result", "true"}}));
}

// Redirects are followed. The raw bytes and the parsed result come only from the final response.
TEST(SNRequestConnect, RedirectLeavesTheLastBody) {
  TestServer server;
  server.respond("/old", 302, "the redirect's own page", {{"Location", "/new"}});
  server.respond("/new", 200, "[3]");
  auto d = std::make_shared<Recorder>();
  auto request = SNRequest::getRequestWithParams({}, "GET", d, server.url("/old").absoluteString());
  request->connect();
  ASSERT_TRUE(runLoopUntil([&] { return d->ended; }));
  EXPECT_EQ(d->raw, "[3]");
  // A JSON array body is parsed into an Array.
  EXPECT_EQ(d->result, Value(Array{3}));
}

TEST(SNRequestConnect, KeepsRunningWhenItsCreatorLetsGo) {
  TestServer server;
  server.respond("/me", 200, "false");
  auto d = std::make_shared<Recorder>();
  std::weak_ptr<SNRequest> weak;
  {
    auto request =
        SNRequest::getRequestWithParams({}, "GET", d, server.url("/me").absoluteString());
    request->connect();
    weak = request;
  }
  // The request stays alive while its call runs, even after the caller's pointer is gone.
  EXPECT_FALSE(weak.expired());
  ASSERT_TRUE(runLoopUntil([&] { return d->ended; }));
  // A body of plain false ends in a failure with code 10000 rather than a load.
  EXPECT_EQ(d->events.back(), "fail 10000");
  // Allows up to 2 seconds for the request to be released after it has ended.
  runLoopUntil([&] { return weak.expired(); }, 2);
  EXPECT_TRUE(weak.expired()) << "released once the call has ended";
}

TEST(SNRequestConnect, TransportFailuresReachTheDelegateUnchanged) {
  struct Case {
    std::string url;
    long code;
  };
  // A port with no listener fails with cannot-connect. A malformed address fails with bad URL.
  const Case cases[] = {
      {"http://127.0.0.1:" + std::to_string(unusedPort()) + "/me",
       net::kUrlErrorCannotConnectToHost},
      {"not a url", net::kUrlErrorBadUrl},
  };
  for (const Case& c : cases) {
    auto d = std::make_shared<Recorder>();
    auto request = SNRequest::getRequestWithParams({}, "GET", d, c.url);
    request->connect();
    ASSERT_TRUE(runLoopUntil([&] { return d->ended; })) << c.url;
    // Only the loading and failure callbacks fire, so no response or raw body is reported. The
    // code passes through as the URL error code.
    EXPECT_EQ(d->events, (std::vector<std::string>{"loading", "fail " + std::to_string(c.code)}));
    EXPECT_EQ(d->error->domain(), net::kUrlErrorDomain);
    EXPECT_FALSE(request->loading());
  }
}

}  // namespace
