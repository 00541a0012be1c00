/*
 * Integration tests of the cookie store. Against a local test server, cookies set by Set-Cookie
 * are sent back, written to the shared store's jar in the isolated data folder, and stop being
 * sent once deleted. Hand-set cookies, session-only cookies and deletion observers are checked on
 * stores with files of their own.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "isolated_env.h"
#include "platform/net/cookie_store.h"
#include "platform/net/testing/test_server.h"
#include "recorder.h"

using namespace flumora;
using namespace flumora::net;
using namespace flumora::net::testing;

namespace {

std::optional<std::string> cookieHeaderSentTo(TestServer& server, const std::string& path,
                                              bool handleCookies = true) {
  // Skipping the local cache makes every call reach the server, so the server's last request is
  // the one made here.
  UrlRequest request(server.url(path), CachePolicy::ReloadIgnoringLocalCacheData);
  request.setHttpShouldHandleCookies(handleCookies);
  auto r = std::make_shared<Recorder>();
  auto c = UrlConnection::connectionWithRequest(request, r);
  EXPECT_TRUE(runLoopUntil([&] { return r->ended; }));
  // Connection `c` lives until the load ends. The result is nullopt when that request carried no
  // Cookie header.
  return server.requests().back().headers.value("Cookie");
}

TEST(CookieStore, ServerCookiesAreSentBackAndPersisted) {
  TestServer server;
  server.respond("/login", 200, "in",
                 {{"Set-Cookie", "session=abc; Max-Age=3600; Path=/"},
                  {"Set-Cookie", "pref=1; Max-Age=3600; Path=/app"}});
  server.respond("/echo", 200);
  server.respond("/app/page", 200);

  // The first request carries nothing; its response sets both cookies.
  EXPECT_EQ(cookieHeaderSentTo(server, "/login"), std::nullopt);
  EXPECT_EQ(cookieHeaderSentTo(server, "/echo"), "session=abc");
  // The longer path comes first.
  EXPECT_EQ(cookieHeaderSentTo(server, "/app/page"), "pref=1; session=abc");
  // With cookie handling off, no cookie is sent even though both are stored.
  EXPECT_EQ(cookieHeaderSentTo(server, "/echo", false), std::nullopt);

  auto forApp = CookieStore::shared().cookiesForUrl(server.url("/app/x"));
  ASSERT_EQ(forApp.size(), 2u);
  // pref's path is /app, so only session matches the root.
  EXPECT_EQ(CookieStore::shared().cookiesForUrl(server.url("/")).size(), 1u);

  // The jar lives in the application's data folder and survives a reload.
  EXPECT_EQ(CookieStore::shared().path(), isolatedDataHome() + "/org.flumora.Flumora/cookies.txt");
  CookieStore reloaded(CookieStore::shared().path());
  auto again = reloaded.cookiesForUrl(server.url("/app/x"));
  // A reloaded store may list cookies in another order, so both lists are sorted by name before
  // comparing.
  auto byName = [](std::vector<HttpCookie> v) {
    std::sort(v.begin(), v.end(), [](auto& a, auto& b) { return a.name < b.name; });
    return v;
  };
  EXPECT_EQ(byName(again), byName(forApp));
  ASSERT_EQ(again.size(), 2u);
  // A cookie read back from the jar keeps the expiry given by Max-Age.
  EXPECT_TRUE(again[0].expiresDate);

  // Deleting every cookie for the site stops them being sent, also after a reload.
  for (const HttpCookie& c : CookieStore::shared().cookiesForUrl(server.url("/app/x")))
    CookieStore::shared().deleteCookie(c);
  EXPECT_TRUE(CookieStore::shared().cookiesForUrl(server.url("/app/x")).empty());
  EXPECT_EQ(cookieHeaderSentTo(server, "/app/page"), std::nullopt);
  // A new store read from the same file is empty, so the deletions were written to the jar.
  EXPECT_TRUE(CookieStore(CookieStore::shared().path()).cookies().empty());
}

TEST(CookieStore, SetCookieByHand) {
  std::string path = isolatedDataHome() + "/by-hand.txt";
  {
    CookieStore store(path);
    store.setCookie({"k", "v", "example.org", "/", 2e9, true, false});
    store.setCookie({"gone", "x", "example.org", "/", std::nullopt, false, false});
    auto url = Url::fromString("https://example.org/a");
    // Over https both cookies match; over plain http only the non-secure "gone" does.
    ASSERT_EQ(store.cookiesForUrl(*url).size(), 2u);
    EXPECT_TRUE(store.cookiesForUrl(*Url::fromString("http://example.org/a")).size() == 1u)
        << "a secure cookie goes over https only";
  }
  // Cookies of the session only are not written to the jar.
  auto kept = CookieStore(path).cookies();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0], (HttpCookie{"k", "v", "example.org", "/", 2e9, true, false}));
}

TEST(CookieStore, DeletionObserversHearEachDeletionAfterIt) {
  CookieStore store(isolatedDataHome() + "/observed.txt");
  HttpCookie session{"session", "abc", "example.org", "/app", 2e9, false, true};
  store.setCookie(session);
  store.setCookie({"keep", "1", "example.org", "/", 2e9, false, false});
  store.addDeletionObserver(nullptr);  // ignored, not called
  std::vector<std::string> heard;
  store.addDeletionObserver([&](const HttpCookie& c) {
    // Told after the deletion: the store no longer holds the cookie.
    heard.push_back("first " + c.name + " " + c.domain + " " + c.path + " " +
                    std::to_string(store.cookies().size()));
  });
  store.addDeletionObserver([&](const HttpCookie& c) { heard.push_back("second " + c.name); });
  EXPECT_TRUE(heard.empty()) << "adding cookies tells nobody";

  store.deleteCookie(session);
  EXPECT_EQ(heard,
            (std::vector<std::string>{"first session example.org /app 1", "second session"}));
  ASSERT_EQ(store.cookies().size(), 1u);
  EXPECT_EQ(store.cookies()[0].name, "keep");
}

}  // namespace
