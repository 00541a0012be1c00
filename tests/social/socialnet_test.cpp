/*
 * Tests the Socialnet client against a simulated platform. The tests cover how authorization
 * chooses between the service's app, the browser and the in-process login dialog, and how redirect
 * URLs given to handleOpenURL become a login, a failure or a retry. They also cover URL parameter
 * parsing, session validity on a virtual clock, the fixed parameters that requests and dialogs
 * gain, and what logout does. RecordingSession records session callbacks as strings in arrival
 * order, so a test compares the whole sequence, and LogCapture redirects the log sink for its
 * lifetime. A last test checks which base URLs SocialConfig accepts.
 */
#include "social/socialnet.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/core/run_loop.h"
#include "platform/net/cookie_store.h"
#include "platform/sim/sim_backend.h"
#include "platform/sim/sim_web_engine.h"
#include "social/sn_contract.h"

using namespace flumora;
using namespace flumora::social;

namespace {

// Appears in the URLs the tests expect: as client_id or app_id, and inside the own redirect
// address "sn" + kAppId + "://authorize".
constexpr const char* kAppId = "123456789012345";
// Nothing listens there: API calls fail after they were made.
constexpr const char* kOrigin = "http://127.0.0.1:9";

// Subscribes to exactly three callbacks through the base constructor; one shared instance serves
// many cases, so tests clear calls between them.
struct RecordingSession : SNSessionDelegate {
  RecordingSession()
      : SNSessionDelegate({SNSessionCallback::DidLogin, SNSessionCallback::DidNotLogin,
                           SNSessionCallback::DidLogout}) {}
  std::vector<std::string> calls;
  // Runs inside snDidLogout, so a test can inspect the client at the moment the delegate hears of
  // the logout.
  std::function<void()> onLogout;
  void snDidLogin() override { calls.push_back("login"); }
  void snDidNotLogin(bool cancelled) override {
    // The flag splits the record so cases can tell a cancelled login from a failed one.
    calls.push_back(cancelled ? "notLogin cancelled" : "notLogin failed");
  }
  void snDidLogout() override {
    calls.push_back("logout");
    if (onLogout) onLogout();
  }
};

// Keeps the sink that setLogSink returns and restores it on destruction, so captures nest; the
// lambda holds this, so the object must stay where it was built while it captures.
struct LogCapture {
  std::vector<std::string> lines;
  LogSink previous;
  LogCapture() {
    previous = setLogSink([this](std::string_view l) { lines.emplace_back(l); });
  }
  ~LogCapture() { setLogSink(previous); }
  bool anyContains(std::string_view text) const {
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

// The query of a URL as a dictionary.
Dictionary queryOf(const std::string& url) {
  auto u = Url::fromString(url);
  // A URL that does not parse, or one without a query, is parsed as "", which yields an empty
  // dictionary.
  return Socialnet::parseURLParams(u && u->query() ? *u->query() : "");
}

class SocialnetTest : public ::testing::Test {
 protected:
  // Declared before sn, so the environment exists before the client is created and outlives it.
  sim::Environment env;
  std::shared_ptr<Socialnet> sn =
      Socialnet::initWithAppId(kAppId, SocialConfig::forService(kOrigin));
  std::shared_ptr<RecordingSession> session = std::make_shared<RecordingSession>();

  // Sets token and expiry directly, with no dialog or redirect; a nullopt expiry leaves the
  // session invalid.
  void logIn(const std::string& token, std::optional<double> expiry) {
    sn->snDialogLogin(token, expiry);
  }
};

TEST_F(SocialnetTest, ForcedDialogAuthorizationOpensTheLoginDialogWithEmptyScope) {
  // Even with no permissions the scope is sent as an empty value; nothing opens externally and the
  // dialog sits in the environment's window.
  authorize(*sn, {}, session);
  EXPECT_TRUE(env.backend().openedURLs.empty()) << "no sign-on although the device multitasks";
  ASSERT_TRUE(sn->loginDialog());
  EXPECT_EQ(sn->loginDialog()->superview(), &env.window());
  const Dictionary& p = sn->loginDialog()->params();
  EXPECT_EQ(sn->loginDialog()->serverURL(), std::string(kOrigin) + "/dialog/oauth");
  EXPECT_EQ(p, (Dictionary{{"client_id", kAppId},
                           {"type", "user_agent"},
                           {"redirect_uri", "snconnect://success"},
                           {"display", "touch"},
                           {"sdk", "2"},
                           {"scope", ""}}));

  // A second call replaces the dialog, and the permissions are joined with commas in the order
  // given.
  authorize(*sn, {"email", "publish_stream"}, session);
  EXPECT_EQ(sn->loginDialog()->params().get("scope").str(), "email,publish_stream");
}

TEST_F(SocialnetTest, SignOnTriesTheAppThenTheBrowserThenTheDialog) {
  // Every URL open now fails, yet openedURLs still records each attempt, so the fallback order can
  // be read from it.
  env.backend().urlsOpen = false;
  sn->authorize({}, session, "free");
  auto& opened = env.backend().openedURLs;
  // Exactly the app attempt, then the browser attempt; the dialog is in-process and opens no URL.
  ASSERT_EQ(opened.size(), 2u);
  // rfind(prefix, 0) == 0 is a starts-with test.
  EXPECT_EQ(opened[0].rfind("snauth2://authorize?", 0), 0u) << opened[0];
  Dictionary app = queryOf(opened[0]);
  EXPECT_EQ(app.get("local_client_id").str(), "free");
  EXPECT_EQ(app.get("redirect_uri").str(), "snconnect://success");
  EXPECT_EQ(opened[1].rfind(std::string(kOrigin) + "/dialog/oauth?", 0), 0u) << opened[1];
  EXPECT_EQ(queryOf(opened[1]).get("redirect_uri").str(),
            std::string("sn") + kAppId + "free://authorize");
  ASSERT_TRUE(sn->loginDialog()) << "neither opened: the dialog";

  // The service's application answers: nothing else is tried.
  sim::Environment again;
  // Created while `again` exists; the test expects this client's attempts in again's backend,
  // whose URLs open.
  auto other = Socialnet::initWithAppId(kAppId, SocialConfig::forService(kOrigin));
  // Without a local app suffix the app URL uses the snauth scheme, not snauth2.
  other->authorize({}, session, std::nullopt);
  ASSERT_EQ(again.backend().openedURLs.size(), 1u);
  EXPECT_EQ(again.backend().openedURLs[0].rfind("snauth://authorize?", 0), 0u);
  EXPECT_FALSE(other->loginDialog());
}

// When neither the app nor the browser opens, the dialog must ask for its own
// success redirect, or the service answers to the app's address and the
// dialog never sees the login. Both ways into the fallback, logged in through it.
TEST_F(SocialnetTest, DialogFallbackAsksForTheDialogsRedirectAndLogsIn) {
  env.backend().urlsOpen = false;
  std::string own = std::string("sn") + kAppId + "://authorize";
  // The two ways into the fallback: an authorize call where nothing opens, and a
  // service_disabled_use_browser redirect reaching the own address.
  std::function<void(Socialnet&)> starts[] = {
      [&](Socialnet& s) { s.authorize({"email"}, session, std::nullopt); },
      [&](Socialnet& s) {
        s.setSessionDelegate(session);
        s.handleOpenURL(*Url::fromString(own + "#error=service_disabled_use_browser"));
      },
  };
  for (auto& start : starts) {
    session->calls.clear();
    // A fresh client for each start, so a token or dialog from the previous pass cannot carry
    // over.
    auto client = Socialnet::initWithAppId(kAppId, SocialConfig::forService(kOrigin));
    start(*client);
    ASSERT_TRUE(client->loginDialog());
    SNLoginDialog& dialog = *client->loginDialog();
    EXPECT_EQ(dialog.params().get("redirect_uri").str(), "snconnect://success");
    // The request the dialog loads asks for the same.
    auto& engine = *sim::SimWebEngine::of(dialog.webView());
    ASSERT_FALSE(engine.startedRequests().empty());
    EXPECT_EQ(queryOf(engine.startedRequests().back().urlString()).get("redirect_uri").str(),
              "snconnect://success");

    // The service's success redirect reaches the session.
    engine.navigate("snconnect://success#access_token=tok&expires_in=0", ui::NavigationType::Other);
    // Runs the work the environment has queued, so the login callback can arrive before the
    // checks.
    env.runPending();
    EXPECT_EQ(session->calls, std::vector<std::string>{"login"});
    EXPECT_EQ(client->accessToken(), "tok");
  }
}

TEST_F(SocialnetTest, HandleOpenURLForms) {
  // Expected expiries of now + 60 compare exactly, so the virtual clock must not move during the
  // loop.
  double now = currentClock().secondsSince2001();
  std::string own = std::string("sn") + kAppId + "://authorize";
  struct Case {
    std::string url;
    bool handled;
    std::vector<std::string> calls;
    std::optional<std::string> token;
    std::optional<double> expiry;
  } cases[] = {
      {"http://other.example/#access_token=x", false, {}, std::nullopt, std::nullopt},
      {own + "#access_token=t%3D%3D&expires_in=0", true, {"login"}, "t==", kDistantFuture},
      {own + "?access_token=q&expires_in=60", true, {"login"}, "q", now + 60},
      {own + "#access_token=f&expires_in=60", true, {"login"}, "f", now + 60},
      {own + "?error=access_denied", true, {"notLogin cancelled"}, std::nullopt, std::nullopt},
      {own + "?error=access_denied&error_code=1",
       true,
       {"notLogin failed"},
       std::nullopt,
       std::nullopt},
      {own + "?error=login_failed", true, {"notLogin failed"}, std::nullopt, std::nullopt},
      {own, true, {"notLogin cancelled"}, std::nullopt, std::nullopt},
  };
  // The cases show the rules. A foreign URL is not handled and stays silent. Values are
  // percent-decoded ("t%3D%3D" becomes "t=="). expires_in=0 means kDistantFuture. Query and
  // fragment work alike. access_denied without error_code is a cancel, and with one a failure. The
  // bare own address is a cancel.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto client = Socialnet::initWithAppId(kAppId, SocialConfig::forService(kOrigin));
    // Set explicitly, since no authorize call installs the delegate here.
    client->setSessionDelegate(session);
    session->calls.clear();
    auto url = Url::fromString(c.url);
    ASSERT_TRUE(url);
    EXPECT_EQ(client->handleOpenURL(*url), c.handled);
    EXPECT_EQ(session->calls, c.calls);
    EXPECT_EQ(client->accessToken(), c.token);
    EXPECT_EQ(client->expirationDate(), c.expiry);
  }
}

TEST_F(SocialnetTest, HandleOpenURLServiceDisabledRetries) {
  sn->setSessionDelegate(session);
  std::string own = std::string("sn") + kAppId + "://authorize";
  // A service_disabled error is handled by falling back to the dialog without opening any URL.
  EXPECT_TRUE(sn->handleOpenURL(*Url::fromString(own + "?error=service_disabled")));
  EXPECT_TRUE(sn->loginDialog()) << "the login dialog";
  EXPECT_TRUE(env.backend().openedURLs.empty());

  auto client = Socialnet::initWithAppId(kAppId, SocialConfig::forService(kOrigin));
  // The use_browser variant opens only the browser's dialog URL; neither variant reports anything
  // to the delegate.
  EXPECT_TRUE(client->handleOpenURL(*Url::fromString(own + "#error=service_disabled_use_browser")));
  ASSERT_EQ(env.backend().openedURLs.size(), 1u) << "the browser, not the app";
  EXPECT_EQ(env.backend().openedURLs[0].rfind(std::string(kOrigin) + "/dialog/oauth?", 0), 0u);
  EXPECT_TRUE(session->calls.empty());
}

TEST(SocialnetParams, ParseURLParams) {
  struct Case {
    const char* text;
    Dictionary expected;
  } cases[] = {
      {"a=1&b=two", {{"a", "1"}, {"b", "two"}}},
      // The whole rest after the first "=": tokens with "=" in them stay whole.
      {"access_token=abc==&x=a=b=c", {{"access_token", "abc=="}, {"x", "a=b=c"}}},
      {"msg=Bad%20token&e=%E2%82%AC", {{"msg", "Bad token"}, {"e", "\u20AC"}}},
      {"a=1&a=2", {{"a", "2"}}},
      {"flag&a=1&&=empty-key", {{"a", "1"}, {"", "empty-key"}}},
      {"a=", {{"a", ""}}},
      {"bad=%ZZ&ok=1", {{"ok", "1"}}},
      {"", {}},
  };
  // The cases show the parser's rules: split at the first "=", the last duplicate wins, segments
  // without "=" are dropped, an empty key is kept, a bad escape drops its pair, and empty input
  // gives an empty dictionary.
  for (const Case& c : cases) EXPECT_EQ(Socialnet::parseURLParams(c.text), c.expected) << c.text;
}

TEST_F(SocialnetTest, SessionValidityOnVirtualTime) {
  EXPECT_FALSE(sn->isSessionValid());
  logIn("tok", std::nullopt);
  EXPECT_FALSE(sn->isSessionValid()) << "no expiry";
  // Valid needs a token and an expiry strictly later than now: with now + 3600, after 3599 s still
  // valid, after 3600 s equal and so invalid.
  logIn("tok", currentClock().secondsSince2001() + 3600);
  EXPECT_TRUE(sn->isSessionValid());
  // Moves the virtual clock without real waiting.
  env.advance(3599);
  EXPECT_TRUE(sn->isSessionValid());
  env.advance(1);
  EXPECT_FALSE(sn->isSessionValid()) << "the expiry must be strictly later than now";
  EXPECT_EQ(sn->accessToken(), "tok") << "the token stays held";
  logIn("tok", kDistantFuture);
  EXPECT_TRUE(sn->isSessionValid());
}

TEST_F(SocialnetTest, RequestsCarryTheFixedParameters) {
  LogCapture log;
  Dictionary none{{"x", "1"}};
  // Without "method" no request is made, and exactly one log line says why.
  EXPECT_EQ(sn->requestWithParams(none, {}), nullptr);
  EXPECT_EQ(log.lines, std::vector<std::string>{"API Method must be specified"});

  Dictionary rest{{"method", "friends.get"}, {"uid", "4"}};
  // Edits the caller's dictionary in place: "method" moves into the URL path, and format, sdk and
  // sdk_version are added.
  auto r = sn->requestWithParams(rest, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->url(), std::string(kOrigin) + "/method/friends.get");
  EXPECT_EQ(r->httpMethod(), "GET");
  Dictionary expected{{"uid", "4"}, {"format", "json"}, {"sdk", "ios"}, {"sdk_version", "2"}};
  EXPECT_EQ(rest, expected) << "the caller's dictionary lost method and gained the fixed ones";
  EXPECT_EQ(r->params(), expected);
  EXPECT_EQ(sn->request(), r);

  // Once logged in, a graph request gains access_token in the caller's dictionary; the earlier
  // request, made before login, got none.
  logIn("tok", kDistantFuture);
  Dictionary graph;
  auto g = sn->requestWithGraphPath("me/feed", graph, "POST", {});
  EXPECT_EQ(g->url(), std::string(kOrigin) + "/me/feed");
  EXPECT_EQ(g->httpMethod(), "POST");
  EXPECT_EQ(graph.get("access_token").str(), "tok");
  EXPECT_EQ(sn->request(), g) << "the newest request is held";
  // The two-argument form defaults to GET.
  EXPECT_EQ(sn->requestWithGraphPath("me", {})->httpMethod(), "GET");
}

TEST_F(SocialnetTest, DialogsGetTheirFixedParameters) {
  auto delegate = std::make_shared<SNDialogDelegate>();
  Dictionary feed{{"link", "https://x.example/"}};
  // The caller's dictionary gains display, sdk, redirect_uri and app_id, and the held dialog keeps
  // the delegate passed here.
  sn->dialog("feed", feed, delegate);
  ASSERT_TRUE(sn->snDialog());
  EXPECT_EQ(sn->snDialog()->serverURL(), std::string(kOrigin) + "/dialog/feed");
  EXPECT_EQ(sn->snDialog()->delegate(), delegate);
  EXPECT_EQ(feed, (Dictionary{{"link", "https://x.example/"},
                              {"display", "touch"},
                              {"sdk", "2"},
                              {"redirect_uri", "snconnect://success"},
                              {"app_id", kAppId}}));

  // The held token is stored percent-encoded here; the dialog receives it decoded, "a/b".
  logIn("a%2Fb", kDistantFuture);
  Dictionary again;
  sn->dialog("apprequests", again, delegate);
  EXPECT_EQ(again.get("access_token").str(), "a/b") << "decoded before the dialog escapes it";

  Dictionary login;
  // The "oauth" action yields a login dialog with type user_agent and neither app_id nor
  // access_token, even while logged in.
  sn->dialog("oauth", login, delegate);
  EXPECT_TRUE(std::dynamic_pointer_cast<SNLoginDialog>(sn->snDialog()));
  EXPECT_EQ(login.get("type").str(), "user_agent");
  EXPECT_FALSE(login.contains("app_id"));
  EXPECT_FALSE(login.contains("access_token"));
}

// A cookie store of its own, in a temporary folder.
struct TempCookies {
  std::string dir;
  std::unique_ptr<net::CookieStore> store;
  TempCookies() {
    // g_dir_make_tmp replaces XXXXXX to make a new folder, and the returned string must be
    // released with g_free.
    char* d = g_dir_make_tmp("sn-cookies-XXXXXX", nullptr);
    dir = d;
    g_free(d);
    store = std::make_unique<net::CookieStore>(dir + "/cookies.txt");
  }
  ~TempCookies() {
    // The store is released before its folder is removed, so it is done with cookies.txt first.
    store.reset();
    std::filesystem::remove_all(dir);
  }
};

TEST_F(SocialnetTest, LogoutExpiresTheTokenDeletesLoginCookiesAndReportsAtOnce) {
  TempCookies cookies;
  sn->setCookieStore(cookies.store.get());
  // Two cookies on the service's host and one elsewhere; logout must delete only those on the
  // service's host.
  cookies.store->setCookie({"sn_session", "s1", "127.0.0.1", "/", std::nullopt, false, true});
  cookies.store->setCookie({"sn_secure", "s2", "127.0.0.1", "/", std::nullopt, true, false});
  cookies.store->setCookie({"other", "keep", "elsewhere.example", "/", std::nullopt, false, false});
  logIn("tok", kDistantFuture);

  LogCapture log;
  std::shared_ptr<SNRequest> expiry;
  session->onLogout = [&] {
    // By the time the delegate hears of it, everything else is done.
    expiry = sn->request();
    EXPECT_FALSE(sn->accessToken());
    EXPECT_FALSE(sn->expirationDate());
    EXPECT_EQ(cookies.store->cookies().size(), 1u);
  };
  // Reports synchronously, before the expire request to the service has any answer.
  sn->logout(session);
  EXPECT_EQ(session->calls, std::vector<std::string>{"logout"})
      << "without waiting for the service";
  ASSERT_TRUE(expiry);
  EXPECT_EQ(expiry->url(), std::string(kOrigin) + "/method/auth.expireSession");
  // The expire request is built before the token is cleared, so it carries the token.
  EXPECT_EQ(expiry->params().get("access_token").str(), "tok") << "sent while the token was held";
  ASSERT_EQ(cookies.store->cookies().size(), 1u);
  EXPECT_EQ(cookies.store->cookies()[0].name, "other");

  // Nothing listens at the service's address: the failure is logged.
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return !log.lines.empty(); }, 20));
  EXPECT_EQ(log.lines, std::vector<std::string>{"Failed to expire the session"});
}

TEST_F(SocialnetTest, TheTokenIsNeverLogged) {
  // A distinctive token, so any log line containing even its "SECRET" part would be caught.
  const std::string token = "SECRET-token-4711";
  LogCapture log;
  sn->setSessionDelegate(session);
  authorize(*sn, {}, session);
  auto dialog = sn->loginDialog();
  sim::SimWebEngine::of(dialog->webView())
      ->navigate("snconnect://success#access_token=" + token + "&expires_in=3600",
                 ui::NavigationType::Other);
  EXPECT_EQ(sn->accessToken(), token);
  Dictionary params{{"method", "friends.get"}};
  // These calls exercise every logging path in turn: login through the dialog, a request, the
  // missing-method error, and logout with its failed expiry.
  sn->requestWithParams(params, {});
  Dictionary none;
  sn->requestWithParams(none, {});
  TempCookies cookies;
  sn->setCookieStore(cookies.store.get());
  sn->logout(session);
  // Waits for the failed-expire line so that the logout's logging is included before the checks.
  RunLoop::main().runUntil([&] { return log.anyContains("Failed to expire"); }, 20);
  EXPECT_FALSE(log.lines.empty());
  EXPECT_FALSE(log.anyContains(token));
  EXPECT_FALSE(log.anyContains("SECRET"));
}

}  // namespace

namespace {

// The token goes with every call: plain http only to this machine.
TEST(SocialConfigBases, HttpsAnywhereHttpOnlyOnLoopback) {
  struct Case {
    const char* url;
    bool safe;
  } cases[] = {
      {"https://social.example.test/dialog/", true},
      {"https://127.0.0.1:47801/method/", true},
      {"http://127.0.0.1:47801/dialog/", true},
      {"http://127.8.9.10/", true},
      {"http://[::1]:47801/", true},
      {"http://localhost:47801/", true},
      {"http://social.example.test/dialog/", false},
      {"http://10.0.0.1/", false},
      {"http://127.0.0.1.example.test/", false},
      {"ftp://127.0.0.1/", false},
      {"https:///nohost", false},
      {"not a url", false},
  };
  // Per the cases, https is accepted on any host and http only on loopback (127.x.x.x, ::1,
  // localhost); lookalike hosts, other schemes, a missing host and unparsable text are refused.
  for (const Case& c : cases) EXPECT_EQ(SocialConfig::isSafeBaseUrl(c.url), c.safe) << c.url;
}

}  // namespace
