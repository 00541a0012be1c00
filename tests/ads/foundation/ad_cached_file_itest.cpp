/*
 * Runs AdCachedFile against a loopback TestServer: each test builds a file for a server path,
 * starts validate or validateWithCacheBuster, and spins the run loop until the Recorder delegate
 * hears an end or a failure. The Recorder logs each callback as a short string, so a test can
 * compare the whole sequence, and it counts the final ones, so fetch can wait for exactly one
 * more. After a fetch the tests read back the copy on disk, the status, the headers and the
 * destination URL to see what was kept or replaced. Copies land under the fixture's temporary
 * folder through XDG_CACHE_HOME.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <functional>

#include "../../platform/core/temp_dir.h"
#include "../../platform/net/isolated_env.h"
#include "ads/foundation/ad_cached_file.h"
#include "ads/foundation/ad_network_utilities.h"
#include "platform/core/clock.h"
#include "platform/core/files.h"
#include "platform/net/cookie_store.h"
#include "platform/net/testing/test_server.h"
#include "platform/net/url_error.h"

using namespace flumora;
using namespace flumora::net;
using namespace flumora::net::testing;
using flumora::testing::TempDir;
using Events = std::vector<std::string>;

namespace {

constexpr double kLastModified = 784887151;  // Tue, 15 Nov 1994 08:12:31 GMT

// Writes down what the file tells it: "end", "fail" (+ " <code>" when there
// is an error) and "redirect <path>".
struct Recorder : AdCachedFileDelegate {
  // Callbacks in the order they came; tests compare the whole list, not just the last entry.
  Events events;
  ErrorPtr error;
  // Counts ends and failures only, never redirect questions, so a wait on it ends on a final
  // outcome.
  int callbacks = 0;
  // Returning null lets the redirect go on; a non-null error refuses it, and that same object
  // comes back in downloadDidFail.
  std::function<ErrorPtr(AdCachedFile&, const Url&)> onRedirect;
  // Runs after the end is recorded and counted, so it may start another fetch or release the file.
  std::function<void(AdCachedFile&)> onEnd;

  void downloadDidEnd(AdCachedFile& file) override {
    events.push_back("end");
    ++callbacks;
    if (onEnd) onEnd(file);
  }
  void downloadDidFail(AdCachedFile&, const ErrorPtr& e) override {
    events.push_back(e ? "fail " + std::to_string(e->code()) : "fail");
    // Replaced on every failure, with null too, so after a status failure it reads null rather
    // than an earlier error.
    error = e;
    ++callbacks;
  }
  ErrorPtr shouldRedirectToURL(AdCachedFile& file, const Url& url) override {
    events.push_back("redirect " + url.path());
    return onRedirect ? onRedirect(file, url) : nullptr;
  }
};

struct AdCachedFileTest : ::testing::Test {
  TempDir dir;
  TestServer server;
  Recorder recorder;

  AdCachedFileTest() {
    (void)kIsolatedDataHome;
    // Set before any file is made, so every copy is written inside the temporary folder.
    setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
  }

  // Every file reports to the one recorder, so events from several files pile into one list.
  std::shared_ptr<AdCachedFile> file(std::string_view path) {
    return AdCachedFile::initWithDelegate(&recorder, server.url(path));
  }
  // Runs one fetch to its end.
  void fetch(AdCachedFile& f, bool cacheBuster = false) {
    // Taken before the start, so the wait below counts only this fetch's outcome.
    int before = recorder.callbacks;
    cacheBuster ? f.validateWithCacheBuster() : f.validate();
    ASSERT_TRUE(runLoopUntil([&] { return recorder.callbacks > before; }));
    // The fetching flag is already clear when the delegate hears the outcome.
    EXPECT_FALSE(f.isFetching());
  }
};

TEST_F(AdCachedFileTest, OkWithLastModifiedThenNotModified) {
  // The user agent is process-wide; the first request below must carry it.
  AdNetworkUtilities::setUserAgentString("FlumoraTest/1");
  server.respond(
      "/sdk.js", 200, "var a = 1;",
      {{"Last-Modified", "Tue, 15 Nov 1994 08:12:31 GMT"}, {"X-Ads-Refresh-Rate", "30"}});
  auto f = file("/sdk.js");
  fetch(*f);
  EXPECT_EQ(recorder.events, (Events{"end"}));
  EXPECT_EQ(f->content(), "var a = 1;");
  EXPECT_EQ(f->httpStatusCode(), 200);
  EXPECT_EQ(f->httpHeaders().value("x-ads-refresh-rate"), "30");
  EXPECT_EQ(f->httpDestinationURL(), server.url("/sdk.js"));
  // The copy's time on disk is taken from Last-Modified, and fileModificationDate gives it back
  // without a zone name.
  EXPECT_EQ(fileAttributes(*f->filePath())->modificationTime, kLastModified);
  EXPECT_EQ(f->fileModificationDate(), "Tue, 15 Nov 1994 08:12:31");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].headers.value("User-Agent"), "FlumoraTest/1");
  EXPECT_EQ(server.requests()[0].headers.value("If-Modified-Since"), std::nullopt);

  // The next check asks with the file's time, without a zone name; 304 keeps the copy.
  server.respond("/sdk.js", 304);
  fetch(*f);
  EXPECT_EQ(recorder.events, (Events{"end", "end"}));
  ASSERT_EQ(server.requests().size(), 2u);
  // The conditional request repeats fileModificationDate's text exactly, zone name left out.
  EXPECT_EQ(server.requests()[1].headers.value("If-Modified-Since"), "Tue, 15 Nov 1994 08:12:31");
  EXPECT_EQ(f->httpStatusCode(), 304);
  EXPECT_EQ(f->content(), "var a = 1;");
  EXPECT_EQ(fileAttributes(*f->filePath())->modificationTime, kLastModified);

  // A second file of the same host shares the folder, not the file.
  server.respond("/other.js", 200, "other");
  auto g = file("/other.js");
  // A new file of the same host gets its own copy; the first file's content stays as it was.
  fetch(*g);
  EXPECT_EQ(g->content(), "other");
  EXPECT_EQ(f->content(), "var a = 1;");
}

TEST_F(AdCachedFileTest, CookiesTravelWithTheFetches) {
  server.respond("/set", 200, "", {{"Set-Cookie", "adsid=42; Path=/"}});
  server.respond("/a", 200, "a");
  // The temporary file lives through the whole statement, so its fetch ends before it is released;
  // the cookie it got must reach the next request.
  fetch(*file("/set"));
  fetch(*file("/a"));
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[1].headers.value("Cookie"), "adsid=42");
}

// The user's logins live in the shared store; the ad network never gets them.
TEST_F(AdCachedFileTest, TheSharedStoresCookiesNeverTravel) {
  HttpCookie login;
  login.name = "sn_session";
  login.value = "secret";
  login.domain = "127.0.0.1";
  // Placed in the shared store and checked to apply to the server's URL, so its absence below
  // comes from the fetch and not from a mismatched domain.
  CookieStore::shared().setCookie(login);
  ASSERT_EQ(CookieStore::shared().cookiesForUrl(server.url("/a")).size(), 1u);
  server.respond("/a", 200, "a");
  fetch(*file("/a"));
  ASSERT_EQ(server.requests().size(), 1u);
  std::string sent = server.requests()[0].headers.value("Cookie").value_or("");
  EXPECT_EQ(sent.find("sn_session"), std::string::npos) << sent;
  CookieStore::shared().deleteCookie(login);
}

TEST_F(AdCachedFileTest, UnreadableLastModifiedKeepsTheWriteTime) {
  // A numeric zone and a plain word are both unreadable here, so the copy keeps the time it was
  // written.
  for (std::string_view lastModified : {"Tue, 15 Nov 1994 08:12:31 +0000", "yesterday"}) {
    server.respond("/a", 200, "a", {{"Last-Modified", std::string(lastModified)}});
    auto f = file("/a");
    fetch(*f);
    EXPECT_EQ(recorder.events.back(), "end");
    // Adding 1e8 seconds puts the bar a little over three years past the header's time, so only a
    // write time from the test run passes.
    EXPECT_GT(fileAttributes(*f->filePath())->modificationTime, kLastModified + 1e8)
        << lastModified;
  }
}

TEST_F(AdCachedFileTest, OtherStatusesFailWithoutErrorAndKeepTheCopy) {
  server.respond("/a", 200, "good");
  auto f = file("/a");
  fetch(*f);
  for (int status : {404, 500, 204, 302, 400}) {
    server.respond("/a", status, "bad");  // a 302 without Location is final
    fetch(*f);
    EXPECT_EQ(recorder.events.back(), "fail") << status;
    // A status failure carries no error object; the status is read from the file instead.
    EXPECT_EQ(recorder.error, nullptr);
    EXPECT_EQ(f->httpStatusCode(), status);
    EXPECT_EQ(f->content(), "good") << status;
  }
}

TEST_F(AdCachedFileTest, RedirectsAreAskedAndMayBeRefused) {
  // The tracking header rides on the redirect itself, and a refused redirect still leaves its
  // headers and target on the file.
  server.respond("/a", 302, "", {{"Location", "/b"}, {"X-Ads-Tracking-Urls", "http://t/1"}});
  server.respond("/b", 200, "from b");
  auto f = file("/a");

  auto refusal = Error::make("test", 7, "no thanks");
  recorder.onRedirect = [&](AdCachedFile&, const Url&) { return refusal; };
  fetch(*f);
  EXPECT_EQ(recorder.events, (Events{"redirect /b", "fail 7"}));
  EXPECT_EQ(recorder.error, refusal);  // the delegate's own object
  EXPECT_EQ(f->httpDestinationURL(), server.url("/b"));
  EXPECT_EQ(f->httpHeaders().value("X-Ads-Tracking-Urls"), "http://t/1");  // redirect's headers
  // Only the first request reached the server; the refused target is never fetched.
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_FALSE(f->hasContent());

  recorder.onRedirect = nullptr;
  // With no refusal the same file follows the redirect and replaces nothing until the target's
  // body arrives.
  fetch(*f);
  EXPECT_EQ(recorder.events.back(), "end");
  EXPECT_EQ(f->content(), "from b");
  EXPECT_EQ(f->httpDestinationURL(), server.url("/b"));
}

TEST_F(AdCachedFileTest, RedirectLoopFails) {
  // The Location names the path itself, so following it repeats until the redirect limit ends the
  // fetch.
  server.respond("/loop", 302, "", {{"Location", "/loop"}});
  auto f = file("/loop");
  fetch(*f);
  EXPECT_EQ(recorder.events.back(), "fail " + std::to_string(kUrlErrorHttpTooManyRedirects));
  EXPECT_FALSE(f->hasContent());
}

TEST_F(AdCachedFileTest, ConnectionFailuresKeepTheCopy) {
  server.respond("/a", 200, "good");
  auto f = file("/a");
  fetch(*f);

  // The same file, but now its server is gone or speaks garbage.
  RawSocketServer garbage("this is not HTTP\r\n\r\n");
  // unusedPort has no listener, giving a connection failure; the raw socket answers with text that
  // is no HTTP.
  struct Case {
    Url url;
    long code;
  } cases[] = {
      {*Url::fromString("http://127.0.0.1:" + std::to_string(unusedPort()) + "/a"),
       kUrlErrorCannotConnectToHost},
      {garbage.url("/a"), kUrlErrorBadServerResponse},
  };
  // Kept so the copy on disk can be read directly after the failures.
  std::string good = *f->filePath();
  for (const Case& c : cases) {
    auto g = AdCachedFile::initWithDelegate(&recorder, c.url);
    fetch(*g);
    EXPECT_EQ(recorder.events.back(), "fail " + std::to_string(c.code)) << c.url.absoluteString();
    EXPECT_FALSE(g->hasContent());
  }
  EXPECT_EQ(f->content(), "good");
  EXPECT_EQ(readFile(good), "good");
}

TEST_F(AdCachedFileTest, CacheBusterAddsUniqueWholeSeconds) {
  // The clock is set so the buster's seconds read 123456789.4; only the whole part, 123456789,
  // goes into the query.
  ScopedVirtualClock clock(1000.0, kSeconds1970To2001 + 123456789.4);
  server.respond("/a", 200, "a");
  server.respond("/q", 200, "q");
  auto plain = file("/a");
  auto withQuery = file("/q?x=1");
  fetch(*plain, true);
  fetch(*withQuery, true);
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[0].query, "unique=123456789");
  // An existing query gets the buster appended after "&"; a bare path gets it as the whole query.
  EXPECT_EQ(server.requests()[1].query, "x=1&unique=123456789");
  EXPECT_EQ(withQuery->httpDestinationURL(), server.url("/q?x=1&unique=123456789"));
  // The copy belongs to the URL without the buster.
  EXPECT_EQ(plain->content(), "a");
  // The copy stays keyed to the URL without the buster.
  EXPECT_EQ(plain->sourceURL(), server.url("/a"));
}

TEST_F(AdCachedFileTest, OneFetchAtATimeAndCancel) {
  server.respond("/a", 200, "a");
  auto f = file("/a");
  // Three starts in a row still make one request and one end.
  f->validate();
  f->validate();
  f->validateWithCacheBuster();
  EXPECT_TRUE(f->isFetching());
  ASSERT_TRUE(runLoopUntil([&] { return recorder.callbacks > 0; }));
  // Extra time for any second fetch to show up before the counts are checked.
  runLoopFor(0.2);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(recorder.events, (Events{"end"}));

  // Cancelled or invalidated fetches tell nobody; invalidate also drops the copy.
  f->validate();
  // Cancelled at once, so no second request ever reports.
  f->cancel();
  EXPECT_FALSE(f->isFetching());
  f->validate();
  f->invalidate();
  EXPECT_FALSE(f->hasContent());
  // A file released mid-fetch leaves nothing behind to call.
  auto g = file("/a");
  g->validate();
  // Released while its fetch runs; the pause below shows no callback follows.
  g.reset();
  runLoopFor(0.3);
  EXPECT_EQ(recorder.events, (Events{"end"}));
}

TEST_F(AdCachedFileTest, DelegateMayValidateAgainOrReleaseTheFileInItsCallback) {
  server.respond("/a", 200, "a");
  auto f = file("/a");
  int ends = 0;
  // The first end starts a fetch from inside the callback; the second releases the file there.
  recorder.onEnd = [&](AdCachedFile& file) {
    if (++ends == 1) {
      file.validate();  // the file is idle again, so this starts a fetch
    } else {
      f.reset();  // the owner lets go inside the callback
    }
  };
  f->validate();
  ASSERT_TRUE(runLoopUntil([&] { return ends == 2; }));
  EXPECT_EQ(server.requests().size(), 2u);
  // The fixture's pointer was cleared by the callback, and nothing touched the file afterwards.
  EXPECT_EQ(f, nullptr);
}

TEST_F(AdCachedFileTest, BodiesBeyondTheLimitAreRefused) {
  // 5000 bytes against a limit of 1000, once with a declared length and once streamed.
  std::string big(5000, 'x');
  server.respond("/declared", 200, big);
  // Without a declared length the limit is met while the body streams in.
  server.on("/chunked", [&](SoupServerMessage* msg, const ReceivedRequest&) {
    soup_server_message_set_status(msg, 200, nullptr);
    soup_message_headers_set_encoding(soup_server_message_get_response_headers(msg),
                                      SOUP_ENCODING_CHUNKED);
    SoupMessageBody* body = soup_server_message_get_response_body(msg);
    for (int i = 0; i < 5; ++i) soup_message_body_append(body, SOUP_MEMORY_COPY, big.data(), 1000);
    soup_message_body_complete(body);
  });
  server.respond("/small", 200, "fits");
  for (std::string_view path : {"/declared", "/chunked"}) {
    auto f = file(path);
    f->setMaximumBodyLength(1000);
    fetch(*f);
    EXPECT_EQ(recorder.events.back(),
              "fail " + std::to_string(AdCachedFile::kErrorDataLengthExceedsMaximum))
        << path;
    EXPECT_FALSE(f->hasContent());
  }
  auto f = file("/small");
  // A limit equal to the body's four bytes is accepted.
  f->setMaximumBodyLength(4);
  fetch(*f);
  EXPECT_EQ(f->content(), "fits");
}

TEST_F(AdCachedFileTest, WriteErrorsAreReportedAndKeepTheOldCopy) {
  server.respond("/a", 200, "old copy");
  auto f = file("/a");
  fetch(*f);
  ASSERT_EQ(f->content(), "old copy");

  // A file size limit makes the next write fail, even for a privileged user.
  server.respond("/a", 200, std::string(4096, 'n'));
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // SIGXFSZ is ignored, so the oversized write returns EFBIG instead of ending the process.
  auto previousHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 100;
  // 100 bytes is below the 4096-byte body, so writing the new copy fails.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  f->validate();
  bool done = runLoopUntil([&] { return recorder.callbacks == 2; });
  // The limit and the handler are restored before the assertion, so a failed wait cannot leave
  // them in place.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previousHandler);
  ASSERT_TRUE(done);
  EXPECT_EQ(recorder.events.back(), "fail " + std::to_string(EFBIG));
  EXPECT_EQ(recorder.error->domain(), kFileErrorDomain);
  EXPECT_EQ(f->content(), "old copy");

  // A caches folder that is not a folder: the write fails, nothing else does.
  ASSERT_FALSE(writeFileAtomically(dir / "plain-file", ""));
  setenv("XDG_CACHE_HOME", (dir / "plain-file").c_str(), 1);
  auto g = file("/a");
  fetch(*g);
  // Writing below an ordinary file gives ENOTDIR; the earlier file's copy is untouched.
  EXPECT_EQ(recorder.events.back(), "fail " + std::to_string(ENOTDIR));
  EXPECT_FALSE(g->hasContent());
  EXPECT_EQ(f->content(), "old copy");
}

}  // namespace
