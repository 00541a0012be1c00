/*
 * Integration tests of the URL connection against a local test server and raw socket servers, with
 * a Recorder capturing the callback sequence as text. They cover plain and POST loads, following
 * and refusing redirects, rewriting a request in willSendRequest, streamed bodies, cancellation,
 * time-outs and the redirect limit. They also check how transport failures map to URL error codes.
 * Most tests bypass the cache with fresh() so every load reaches the server, and they wait by
 * running the main loop until the recorder reports the end.
 */
#include <gtest/gtest.h>

#include "isolated_env.h"
#include "platform/net/testing/test_server.h"
#include "platform/net/url_connection.h"
#include "platform/net/url_error.h"
#include "recorder.h"

using namespace flumora;
using namespace flumora::net;
using namespace flumora::net::testing;
using Events = std::vector<std::string>;

namespace {

// Returns the connection so a test can inspect its requests afterwards; the EXPECTs record a
// failure but let the test go on.
std::shared_ptr<UrlConnection> load(const UrlRequest& request, std::shared_ptr<Recorder> r) {
  auto c = UrlConnection::connectionWithRequest(request, r);
  EXPECT_TRUE(c);
  EXPECT_TRUE(runLoopUntil([&] { return r->ended; }));
  return c;
}

// Ignores any cached answer so each test's request count reflects real network loads.
UrlRequest fresh(const Url& url) {
  return UrlRequest(url, CachePolicy::ReloadIgnoringLocalCacheData);
}

TEST(UrlConnection, PlainAnswerInPlatformOrder) {
  TestServer server;
  server.respond("/plain", 200, "hello",
                 {{"Content-Type", "text/html; charset=UTF-8"}, {"X-Ads-Orientation", "p"}});
  auto r = std::make_shared<Recorder>();
  UrlRequest request = fresh(server.url("/plain?q=1"));
  // setValueForHttpHeaderField takes the value first and the header name second.
  request.setValueForHttpHeaderField("Tester", "User-Agent");
  auto c = UrlConnection::connectionWithRequest(request, r);
  ASSERT_TRUE(c);
  // Nothing is delivered during connectionWithRequest itself.
  EXPECT_TRUE(r->events.empty()) << "callbacks come on a later pass of the loop";
  ASSERT_TRUE(runLoopUntil([&] { return r->ended; }));
  EXPECT_EQ(r->events, (Events{"send /plain", "response 200", "data", "cache", "finish"}));
  EXPECT_EQ(r->body, "hello");
  // Header lookup ignores case, since the server sent X-Ads-Orientation.
  EXPECT_EQ(r->response->valueForHttpHeaderField("x-ads-orientation"), "p");
  // Matches the five bytes of "hello".
  EXPECT_EQ(r->response->expectedContentLength(), 5);
  // The Content-Type value is split: text/html becomes the MIME type, and the charset,
  // lower-cased, becomes the encoding name.
  EXPECT_EQ(r->response->mimeType(), "text/html");
  EXPECT_EQ(r->response->textEncodingName(), "utf-8");
  EXPECT_EQ(r->response->url().absoluteString(), server.url("/plain?q=1").absoluteString());
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].method, "GET");
  // The query reaches the server, while the send event shows the path alone.
  EXPECT_EQ(server.requests()[0].query, "q=1");
  EXPECT_EQ(server.requests()[0].headers.value("user-agent"), "Tester");
}

TEST(UrlConnection, PostSendsBodyAndHeaders) {
  TestServer server;
  server.respond("/post", 200, "ok");
  UrlRequest request = fresh(server.url("/post"));
  request.setHttpMethod("POST");
  request.setValueForHttpHeaderField("multipart/form-data; boundary=XyZ", "Content-Type");
  request.setHttpBody(
      "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nb c\r\n--XyZ--\r\n");
  auto r = std::make_shared<Recorder>();
  load(request, r);
  ASSERT_EQ(server.requests().size(), 1u);
  const ReceivedRequest& got = server.requests()[0];
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.body, request.httpBody());
  // The test server splits the multipart body at the boundary XyZ, giving one part whose content
  // is "b c".
  ASSERT_EQ(got.parts.size(), 1u);
  EXPECT_EQ(got.parts[0].body, "b c");
  // POST answers are not cached.
  EXPECT_EQ(r->events, (Events{"send /post", "response 200", "data", "finish"}));
}

TEST(UrlConnection, RedirectsAreAskedAndFollowed) {
  TestServer server;
  server.respond("/a", 301, "moved", {{"Location", "/b"}});
  server.respond("/b", 302, "", {{"Location", server.url("/c").absoluteString()}});
  server.respond("/c", 200, "end");
  auto r = std::make_shared<Recorder>();
  load(fresh(server.url("/a")), r);
  // Each hop is offered to willSendRequest with the redirect's status, and only the final response
  // reaches didReceiveResponse. The first Location is relative and the second absolute, and both
  // are followed.
  EXPECT_EQ(r->events, (Events{"send /a", "send /b after 301", "send /c after 302", "response 200",
                               "data", "cache", "finish"}));
  EXPECT_EQ(r->body, "end");
  EXPECT_EQ(r->response->url().path(), "/c");
}

TEST(UrlConnection, PostRedirectedBy303ContinuesAsGet) {
  TestServer server;
  server.respond("/form", 303, "", {{"Location", "/done"}});
  server.respond("/done", 200, "thanks");
  UrlRequest request = fresh(server.url("/form"));
  request.setHttpMethod("POST");
  request.setHttpBody("x=1");
  auto r = std::make_shared<Recorder>();
  load(request, r);
  ASSERT_EQ(server.requests().size(), 2u);
  // The 303 turns the POST into a GET and drops the body.
  EXPECT_EQ(server.requests()[1].method, "GET");
  EXPECT_EQ(server.requests()[1].body, "");
}

TEST(UrlConnection, CancelInWillSendEndsEverything) {
  TestServer server;
  server.respond("/a", 302, "", {{"Location", "/b"}});
  server.respond("/b", 200, "b");
  auto r = std::make_shared<Recorder>();
  r->onWillSend = [](UrlConnection& c, UrlRequest request,
                     const HttpResponsePtr& redirect) -> std::optional<UrlRequest> {
    if (!redirect) return request;
    // Cancelling inside the callback means /b is never requested and neither finish nor fail is
    // reported.
    c.cancel();
    return std::nullopt;
  };
  auto c = UrlConnection::connectionWithRequest(fresh(server.url("/a")), r);
  // A cancelled load never sets ended, so the loop runs for a fixed time instead of waiting on it.
  runLoopFor(0.5);
  EXPECT_EQ(r->events, (Events{"send /a", "send /b after 302"}));
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(UrlConnection, RefusedRedirectBecomesTheResponse) {
  TestServer server;
  server.respond("/a", 302, "see /b", {{"Location", "/b"}});
  auto r = std::make_shared<Recorder>();
  r->onWillSend = [](UrlConnection&, UrlRequest request,
                     const HttpResponsePtr& redirect) -> std::optional<UrlRequest> {
    if (redirect) return std::nullopt;
    return request;
  };
  load(fresh(server.url("/a")), r);
  // Refusing the redirect delivers the 302 itself as the response, together with its body.
  EXPECT_EQ(r->events, (Events{"send /a", "send /b after 302", "response 302", "data", "finish"}));
  EXPECT_EQ(r->body, "see /b");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(UrlConnection, WillSendMayChangeTheRequest) {
  TestServer server;
  server.respond("/other", 200, "other");
  auto r = std::make_shared<Recorder>();
  r->onWillSend = [&](UrlConnection&, UrlRequest request,
                      const HttpResponsePtr&) -> std::optional<UrlRequest> {
    // This also applies to the first request (redirect is null), so /first is never fetched.
    request.setUrl(server.url("/other"));
    request.setValueForHttpHeaderField("yes", "X-Changed");
    return request;
  };
  auto c = load(fresh(server.url("/first")), r);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].path, "/other");
  EXPECT_EQ(server.requests()[0].headers.value("X-Changed"), "yes");
  // currentRequest reflects the delegate's change, while originalRequest keeps the request as it
  // was made.
  EXPECT_EQ(c->currentRequest().url()->path(), "/other");
  EXPECT_EQ(c->originalRequest().url()->path(), "/first");
}

TEST(UrlConnection, NotModifiedIsAFinalResponse) {
  TestServer server;
  server.on("/file", [](SoupServerMessage* msg, const ReceivedRequest& req) {
    bool conditional = req.headers.value("If-Modified-Since").has_value();
    TestServer::reply(msg, conditional ? 304 : 200, conditional ? "" : "body");
  });
  UrlRequest request = fresh(server.url("/file"));
  request.setValueForHttpHeaderField("Tue, 15 Nov 1994 08:12:31", "If-Modified-Since");
  auto r = std::make_shared<Recorder>();
  load(request, r);
  // The 304 with an empty body gives no data event and, here, no cache event.
  EXPECT_EQ(r->events, (Events{"send /file", "response 304", "finish"}));
}

// Sends the body in pieces with pauses between them; records when the last one went out.
struct Trickle {
  explicit Trickle(std::vector<std::string> pieces) : pieces(std::move(pieces)) {}
  Trickle(const Trickle&) = delete;
  Trickle& operator=(const Trickle&) = delete;

  std::vector<std::string> pieces;
  bool endBody = true;
  bool allSent = false;

  // The server writes what has been appended and waits for more; unpausing
  // after each append wakes it up.
  void start(SoupServerMessage* msg) {
    // Holds its own reference so the message stays valid across timer callbacks until stop().
    msg_ = SOUP_SERVER_MESSAGE(g_object_ref(msg));
    soup_server_message_set_status(msg, 200, nullptr);
    soup_message_headers_set_encoding(soup_server_message_get_response_headers(msg),
                                      SOUP_ENCODING_CHUNKED);
    // If the message finishes first, stop() drops the timer and the reference so next() never runs
    // on a released message.
    finished_ = g_signal_connect(msg, "finished", G_CALLBACK(+[](SoupServerMessage*, gpointer t) {
                                   static_cast<Trickle*>(t)->stop();
                                 }),
                                 this);
    next();
  }
  ~Trickle() { stop(); }

 private:
  void next() {
    SoupMessageBody* body = soup_server_message_get_response_body(msg_);
    // After the last piece it marks allSent and completes the body unless endBody is false, which
    // leaves a body that never ends. It then wakes the server to write what remains.
    if (sent_ == pieces.size()) {
      allSent = true;
      if (endBody) soup_message_body_complete(body);
      soup_server_message_unpause(msg_);
      return;
    }
    soup_message_body_append(body, SOUP_MEMORY_COPY, pieces[sent_].data(), pieces[sent_].size());
    // The first call comes from the request handler and needs no unpause; later calls come from
    // the timer, after the server has been waiting for more.
    if (sent_++ > 0) soup_server_message_unpause(msg_);
    // 150 ms between pieces: three pieces go out at about 0, 150 and 300 ms, and the body
    // completes at about 450 ms.
    timer_ = g_timeout_add(
        150,
        [](gpointer t) -> gboolean {
          // Cleared before next() so that stop() does not remove a source that is already ending.
          static_cast<Trickle*>(t)->timer_ = 0;
          static_cast<Trickle*>(t)->next();
          return G_SOURCE_REMOVE;
        },
        this);
  }
  // When the client has gone or the test is over.
  void stop() {
    // Clearing both timer_ and msg_ means a second stop(), from the destructor after the finished
    // signal, has no further effect.
    if (timer_) g_source_remove(timer_);
    timer_ = 0;
    if (!msg_) return;
    // Disconnecting before the unref keeps the finished handler from calling into this object
    // after it is destroyed.
    g_signal_handler_disconnect(msg_, finished_);
    g_clear_object(&msg_);
  }

  SoupServerMessage* msg_ = nullptr;
  gulong finished_ = 0;
  guint timer_ = 0;
  size_t sent_ = 0;
};

TEST(UrlConnection, DataStreamsAsItArrives) {
  TestServer server;
  Trickle trickle{{"one,", "two,", "three"}};
  bool dataBeforeEnd = false;
  server.on("/slow", [&](SoupServerMessage* msg, const ReceivedRequest&) { trickle.start(msg); });
  auto r = std::make_shared<Recorder>();
  // Records whether a piece arrived while the server still had pieces to send, which shows that
  // data is delivered before the body ends.
  r->onData = [&](UrlConnection&) { dataBeforeEnd = dataBeforeEnd || !trickle.allSent; };
  load(fresh(server.url("/slow")), r);
  // With 150 ms between pieces, the client sees at least two separate reads.
  EXPECT_GE(r->dataPieces, 2);
  EXPECT_TRUE(dataBeforeEnd);
  EXPECT_EQ(r->body, "one,two,three");
  // A chunked body declares no length, which is reported as -1.
  EXPECT_EQ(r->response->expectedContentLength(), -1);
  EXPECT_EQ(r->events.back(), "finish");
}

TEST(UrlConnection, CancelMidBodyStopsAllCallbacks) {
  TestServer server;
  Trickle trickle{{"first", "second", "third"}};
  server.on("/slow", [&](SoupServerMessage* msg, const ReceivedRequest&) { trickle.start(msg); });
  auto r = std::make_shared<Recorder>();
  // Cancels on the first piece of data, after which nothing more may be reported.
  r->onData = [](UrlConnection& c) { c.cancel(); };
  auto c = UrlConnection::connectionWithRequest(fresh(server.url("/slow")), r);
  c.reset();  // the running connection keeps itself alive until the cancel
  ASSERT_TRUE(runLoopUntil([&] { return r->dataPieces > 0; }));
  runLoopFor(0.8);
  EXPECT_EQ(r->events, (Events{"send /slow", "response 200", "data"}));
  EXPECT_EQ(r->dataPieces, 1);
  // Only the test's own pointer remains once the cancelled connection has gone.
  EXPECT_EQ(r.use_count(), 1) << "a cancelled connection lets its delegate go";
}

TEST(UrlConnection, RedirectWithEndlessBodyIsFollowedAtOnce) {
  TestServer server;
  Trickle trickle{{"redirect body that never ends"}};
  trickle.endBody = false;
  server.on("/a", [&](SoupServerMessage* msg, const ReceivedRequest&) {
    trickle.start(msg);
    // Set after start(), so the 302 replaces the 200 that start() set, while the body stays open.
    soup_server_message_set_status(msg, 302, nullptr);
    soup_message_headers_append(soup_server_message_get_response_headers(msg), "Location", "/b");
  });
  server.respond("/b", 200, "b");
  UrlRequest request = fresh(server.url("/a"));
  request.setTimeoutInterval(5);
  auto r = std::make_shared<Recorder>();
  // Waiting for the rest of the redirect's body would end in the time-out instead.
  load(request, r);
  EXPECT_EQ(r->events,
            (Events{"send /a", "send /b after 302", "response 200", "data", "cache", "finish"}));
}

TEST(UrlConnection, SilentServerTimesOut) {
  TestServer server;
  server.on("/never",
            [](SoupServerMessage* msg, const ReceivedRequest&) { soup_server_message_pause(msg); });
  UrlRequest request = fresh(server.url("/never"));
  request.setTimeoutInterval(0.3);
  auto r = std::make_shared<Recorder>();
  load(request, r);
  // The failure arrives with no response event before it.
  EXPECT_EQ(r->events, (Events{"send /never", "fail -1001"}));
  EXPECT_EQ(r->error->domain(), kUrlErrorDomain);
  EXPECT_EQ(r->error->details().get(kUrlErrorFailingUrlStringKey).str(),
            server.url("/never").absoluteString());
}

TEST(UrlConnection, StalledBodyTimesOut) {
  TestServer server;
  Trickle trickle{{"start"}};
  trickle.endBody = false;
  server.on("/stall", [&](SoupServerMessage* msg, const ReceivedRequest&) { trickle.start(msg); });
  UrlRequest request = fresh(server.url("/stall"));
  request.setTimeoutInterval(0.5);
  auto r = std::make_shared<Recorder>();
  load(request, r);
  // Headers and one piece arrive and then nothing more, yet the load still fails after the
  // interval, so a stalled body is timed too.
  EXPECT_EQ(r->events, (Events{"send /stall", "response 200", "data", "fail -1001"}));
}

TEST(UrlConnection, RedirectLoopFailsAfterBoundedRedirects) {
  TestServer server;
  server.respond("/loop", 302, "", {{"Location", "/loop"}});
  auto r = std::make_shared<Recorder>();
  load(fresh(server.url("/loop")), r);
  EXPECT_EQ(r->events.back(), "fail -1007");
  // Counts the first request plus kMaxRedirects followed redirects; a limit of 10, for example,
  // would give 11 requests.
  EXPECT_EQ(server.requests().size(), size_t(UrlConnection::kMaxRedirects + 1));
}

TEST(UrlConnection, TransportFailuresMapToUrlErrors) {
  RawSocketServer garbage("\x01\x02 this is not HTTP at all\r\n\r\n");
  RawSocketServer truncated("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nonly this");
  // Told the connection closes, the transport itself takes an orderly close
  // for the end of the body.
  RawSocketServer truncatedClosing(
      "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1000\r\n\r\nonly this", true);
  RawSocketServer silentClose("");
  // Each case names a URL and the error code its failure must map to; every case must fail in the
  // URL error domain.
  struct Case {
    const char* name;
    std::optional<Url> url;
    long code;
  } cases[] = {
      {"refused", Url::fromString("http://127.0.0.1:" + std::to_string(unusedPort()) + "/"),
       kUrlErrorCannotConnectToHost},
      {"garbage", garbage.url("/"), kUrlErrorBadServerResponse},
      {"truncated body", truncated.url("/"), kUrlErrorNetworkConnectionLost},
      {"truncated body, connection closing", truncatedClosing.url("/"),
       kUrlErrorNetworkConnectionLost},
      {"closed without answer", silentClose.url("/"), kUrlErrorNetworkConnectionLost},
      {"unsupported scheme", Url::fromString("ftp://127.0.0.1/file"), kUrlErrorUnsupportedUrl},
      {"no host", Url::fromString("http:///path"), kUrlErrorBadUrl},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A URL that fails to parse stops that case here rather than dereferencing an empty optional.
    ASSERT_TRUE(c.url);
    auto r = std::make_shared<Recorder>();
    load(fresh(*c.url), r);
    ASSERT_TRUE(r->error);
    EXPECT_EQ(r->events.back(), "fail " + std::to_string(c.code));
    EXPECT_EQ(r->error->domain(), kUrlErrorDomain);
  }
}

TEST(UrlConnection, UnknownHostIsNotFound) {
  // Names under .invalid never resolve; an unreachable name server fails the same way, later.
  auto r = std::make_shared<Recorder>();
  auto c = UrlConnection::connectionWithRequest(
      fresh(*Url::fromString("http://no-such-host.invalid/")), r);
  // Uses a longer limit of 40 than the other waits, since a name lookup may take much longer than
  // a local connection.
  ASSERT_TRUE(runLoopUntil([&] { return r->ended; }, 40));
  EXPECT_EQ(r->events.back(), "fail " + std::to_string(kUrlErrorCannotFindHost));
}

TEST(UrlConnection, BodyBeyondTheDeclaredLengthIsCutThere) {
  // Declares 4 bytes but sends 4 MiB, and the load must finish with exactly the declared four.
  RawSocketServer oversize("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n" +
                           std::string(4 * 1024 * 1024, 'x'));
  auto r = std::make_shared<Recorder>();
  load(fresh(oversize.url("/")), r);
  EXPECT_EQ(r->events.back(), "finish");
  EXPECT_EQ(r->body, "xxxx");
}

TEST(UrlConnection, RequestWithoutUrlMakesNoConnection) {
  // A default request has no URL, so no connection object is returned at all.
  EXPECT_FALSE(UrlConnection::connectionWithRequest(UrlRequest(), std::make_shared<Recorder>()));
}

TEST(UrlConnection, DelegateWithoutCallbacksStillLoads) {
  TestServer server;
  server.respond("/x", 200, "x");
  // Subscribes to no callbacks, yet the load must still run to the end.
  struct Quiet : UrlConnectionDelegate {};
  auto c = UrlConnection::connectionWithRequest(fresh(server.url("/x")), std::make_shared<Quiet>());
  // A use count of 1 means the running connection has let go of itself, so the load is over.
  ASSERT_TRUE(runLoopUntil([&] { return c.use_count() == 1 && !server.requests().empty(); }));
  // Extra time to catch any repeated request.
  runLoopFor(0.2);
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
