// The social network's stand-in as its clients see it: dialogs, the login
// site, the Like button's endpoints, and its options.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/net/isolated_env.h"
#include "support/service_client.h"
#include "support/service_process.h"

using namespace flumora;
using namespace flumora::testing;

namespace {

// Reads the whole file through its stream buffer into a string. If the file cannot be opened,
// nothing is copied and the result is empty.
std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs one request through exchange. Passing cookies=false leaves the shared cookie store out, so
// a session set by an earlier login is neither sent nor updated; the Like checks use this for a
// logged-out view.
Exchange get(const std::string& url, bool cookies = true) {
  net::UrlRequest request(Url::fromString(url));
  request.setHttpShouldHandleCookies(cookies);
  return exchange(request);
}

// Starts one service process for the whole suite and shares it between tests. Any sessions or
// likes that one test leaves on the service are still there for the next test.
class StandIn : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // release() moves ownership into the static raw pointer, and TearDownTestSuite deletes it. If
    // start fails, ASSERT_TRUE returns from this function before trustInThisProcess is reached.
    service_ = ServiceProcess::start("flumora-social-service").release();
    ASSERT_TRUE(service_);
    service_->trustInThisProcess();
  }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  // Prefixes the service's origin, so each test writes only the path and query.
  static std::string url(const std::string& pathAndQuery) {
    return service_->origin() + pathAndQuery;
  }
  static ServiceProcess* service_;
};
ServiceProcess* StandIn::service_ = nullptr;

TEST_F(StandIn, LoginDialogIsAFormWithATitle) {
  // The query carries redirect_uri percent-encoded; the page is expected to echo it decoded into a
  // form value.
  Exchange page =
      get(url("/dialog/oauth?client_id=123456789012345&type=user_agent&display=touch"
              "&redirect_uri=snconnect%3A%2F%2Fsuccess&sdk=2&scope="));
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<title>Log In</title>"), std::string::npos);
  for (const char* piece : {"name=\"email\"", "name=\"pass\"", ">Log In</button>",
                            ">Cancel</button>", "value=\"snconnect://success\""})
    EXPECT_NE(page.body.find(piece), std::string::npos) << piece;
  // A dialog request without client_id is refused with 400 instead of showing the form.
  EXPECT_EQ(get(url("/dialog/oauth")).status, 400) << "without client_id";
}

TEST_F(StandIn, LoginDialogOutcomes) {
  struct Case {
    std::map<std::string, std::string> fields;
    std::string locationStart;  // empty: no redirect, the form again
  };
  // Each case posts the listed fields. A non-empty locationStart is the prefix the 302 Location
  // must begin with.
  const Case cases[] = {
      {{{"email", "ann@example.com"}, {"pass", "demo"}}, "snconnect://success#access_token="},
      {{{"cancel", "1"}}, "snconnect://cancel"},
      {{{"email", "error@example.com"}, {"pass", "demo"}}, "snconnect://cancel?error_code=1&"},
      {{{"email", "ann@example.com"}, {"pass", "wrong"}}, ""},
      {{{"email", ""}, {"pass", "demo"}}, ""},
      // Another redirect address (sign-on through the browser) gets the answer there.
      {{{"email", "ann@example.com"}, {"pass", "demo"}, {"redirect_uri", "sn123://authorize"}},
       "sn123://authorize#access_token="},
      {{{"cancel", "1"}, {"redirect_uri", "sn123://authorize"}},
       "sn123://authorize?error_reason=user_denied&error=access_denied"},
  };
  for (Case c : cases) {
    c.fields.emplace("client_id", "123456789012345");
    c.fields.emplace("redirect_uri", "snconnect://success");
    Exchange e = postForm(url("/dialog/oauth"), c.fields);
    // A missing Location header becomes "", which SCOPED_TRACE shows when a case fails.
    std::string location = e.headers.value("Location").value_or("");
    SCOPED_TRACE(location);
    // Wrong or empty credentials render the form again with status 200 and an element with id
    // "problem".
    if (c.locationStart.empty()) {
      EXPECT_EQ(e.status, 200);
      EXPECT_NE(e.body.find("id=\"problem\""), std::string::npos);
      continue;
    }
    EXPECT_EQ(e.status, 302);
    // rfind with position 0 only tries a match at the start, so comparing the result to 0 is a
    // starts-with check.
    EXPECT_EQ(location.rfind(c.locationStart, 0), 0u);
  }
  // loginRedirect uses the default password. With no --expires-in option, the token lifetime is
  // reported as 3600 and the token has 48 characters.
  std::string success = loginRedirect(service_->origin(), "ann@example.com");
  EXPECT_EQ(redirectParam(success, "expires_in"), "3600");
  EXPECT_EQ(redirectParam(success, "access_token").size(), 48u);
  std::string failure = loginRedirect(service_->origin(), "error@example.com");
  EXPECT_EQ(redirectParam(failure, "error_msg"), "This account cannot log in right now.");
}

TEST_F(StandIn, LoginSetsTheSessionThatLoginPageShowsAndClears) {
  Exchange login = postForm(url("/dialog/oauth"),
                            {{"client_id", "1"}, {"email", "sam@example.com"}, {"pass", "demo"}});
  std::string cookie = login.headers.value("Set-Cookie").value_or("");
  // The session cookie must be the first thing in Set-Cookie, and it must lack the Secure flag so
  // it also works over plain http.
  EXPECT_EQ(cookie.rfind("sn_session=", 0), 0u) << cookie;
  EXPECT_EQ(cookie.find("Secure"), std::string::npos) << "the login site may be plain http";
  // get() sends cookies by default, so the session just set makes login.php show the account's
  // display name.
  EXPECT_NE(get(url("/login.php")).body.find("logged in as <b>Sam</b>"), std::string::npos);
  // With the session, the login dialog offers to continue.
  Exchange again = get(url("/dialog/oauth?client_id=1"));
  EXPECT_NE(again.body.find("Continue as Sam"), std::string::npos);
  // "continue" with no credentials finishes the login from the session cookie alone.
  Exchange cont = postForm(url("/dialog/oauth"), {{"client_id", "1"}, {"continue", "1"}});
  EXPECT_EQ(
      cont.headers.value("Location").value_or("").rfind("snconnect://success#access_token=", 0),
      0u);

  Exchange out = postForm(url("/login.php"), {{"logout", "1"}});
  // Logout expires the cookie with Max-Age=0, after which login.php shows the email field again.
  EXPECT_NE(out.headers.value("Set-Cookie").value_or("").find("Max-Age=0"), std::string::npos);
  EXPECT_NE(get(url("/login.php")).body.find("name=\"email\""), std::string::npos);
}

TEST_F(StandIn, OtherDialogsFinishOrCancel) {
  Exchange page =
      get(url("/dialog/feed?app_id=1&message=Hello&display=touch"
              "&redirect_uri=snconnect%3A%2F%2Fsuccess"));
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<title>Post to Your Wall</title>"), std::string::npos);
  EXPECT_NE(page.body.find("Hello"), std::string::npos);
  Exchange ok =
      postForm(url("/dialog/feed"), {{"ok", "1"}, {"redirect_uri", "snconnect://success"}});
  // A confirmed post redirects to the success address with a post_id in the query.
  EXPECT_EQ(ok.headers.value("Location").value_or("").rfind("snconnect://success?post_id=", 0), 0u);
  Exchange cancel =
      postForm(url("/dialog/feed"), {{"cancel", "1"}, {"redirect_uri", "snconnect://success"}});
  // Comparing against the optional header value requires the Location to be exactly this, with no
  // query.
  EXPECT_EQ(cancel.headers.value("Location"), "snconnect://cancel");
}

TEST_F(StandIn, LikeButtonEndpoints) {
  // The Like button's script must be served as JavaScript and mention the pieces checked below.
  Exchange script = get(url("/plugins/like.js?locale=en_US"));
  EXPECT_EQ(script.status, 200);
  EXPECT_EQ(script.headers.value("Content-Type"), "application/javascript");
  for (const char* piece : {"event:", "widget.render", "like.create", "like.remove", "login.php"})
    EXPECT_NE(script.body.find(piece), std::string::npos) << piece;

  // Already percent-encoded, so it is passed into the query unchanged.
  const std::string href = "https%3A%2F%2Fexample.org%2Fpage";
  // Fetches /plugins/like/<what>.js and returns the body, a call to the callback "cb" with the
  // state as JSON. cookies=false asks as an anonymous viewer.
  auto state = [&](const std::string& what, bool cookies = true) {
    return get(url("/plugins/like/" + what + ".js?href=" + href + "&callback=cb"), cookies).body;
  };
  // Without a session, "create" answers with the empty state and records no like, as the count of
  // 0 shows.
  EXPECT_EQ(state("create", false),
            R"(cb({"loggedIn":false,"user":"","liked":false,"count":0,"others":[]});)")
      << "nobody logged in changes nothing";
  // loginToken logs in through the shared cookie store, so later calls with cookies carry this
  // user's session.
  ASSERT_FALSE(loginToken(service_->origin(), "lou@example.com").empty());
  EXPECT_EQ(state("state"),
            R"(cb({"loggedIn":true,"user":"Lou","liked":false,"count":0,"others":[]});)");
  EXPECT_EQ(state("create"),
            R"(cb({"loggedIn":true,"user":"Lou","liked":true,"count":1,"others":[]});)");
  // An anonymous viewer sees the count of 1 and the liking user listed in "others"; the logged-in
  // user is not listed there for themselves.
  EXPECT_EQ(state("state", false),
            R"(cb({"loggedIn":false,"user":"","liked":false,"count":1,"others":["Lou"]});)");
  EXPECT_EQ(state("remove"),
            R"(cb({"loggedIn":true,"user":"Lou","liked":false,"count":0,"others":[]});)");

  // A callback that is not a plain name is refused, and so is a request without href.
  EXPECT_EQ(get(url("/plugins/like/state.js?href=x&callback=alert(1)")).status, 400);
  EXPECT_EQ(get(url("/plugins/like/state.js?callback=cb")).status, 400);
}

// Runs without the shared fixture, starting its own processes with different options.
TEST(StandInOptions, PasswordExpiryPlainHttpAndKeptAuthority) {
  std::string authority;
  {
    // Started in its own scope so the returned owner stops it before the next start. Its authority
    // file is kept for the comparison at the end.
    auto first = ServiceProcess::start("flumora-social-service");
    ASSERT_TRUE(first);
    authority = fileText(first->authorityPath());
  }
  auto service = ServiceProcess::start("flumora-social-service",
                                       {"--http", "--password", "sesame", "--expires-in", "0"});
  ASSERT_TRUE(service);
  // --http makes the origin plain http on the loopback address.
  EXPECT_EQ(service->origin().rfind("http://127.0.0.1:", 0), 0u);
  // With --password set, the default password no longer logs in, and loginToken gives an empty
  // token.
  EXPECT_EQ(loginToken(service->origin(), "kim@example.com"), "") << "demo is not the password";
  std::string success = loginRedirect(service->origin(), "kim@example.com", "sesame");
  // --expires-in 0 is passed through as "0" in the redirect's fragment.
  EXPECT_EQ(redirectParam(success, "expires_in"), "0");
  std::string token = redirectParam(success, "access_token");
  Exchange me =
      get(service->origin() + "/me?format=json&sdk=ios&sdk_version=2&access_token=" + token);
  EXPECT_NE(me.body.find("\"name\":\"Kim\""), std::string::npos) << me.body;
  // A third process starts while the second still runs. The check expects it to reuse the same
  // authority file contents as the first.
  auto later = ServiceProcess::start("flumora-social-service");
  ASSERT_TRUE(later);
  EXPECT_EQ(fileText(later->authorityPath()), authority)
      << "the state folder's authority is reused";

  // A non-numeric --port makes start return nothing.
  EXPECT_FALSE(ServiceProcess::start("flumora-social-service", {"--port", "nope"}));
}

TEST(StandInOptions, TokensExpire) {
  // A one-second token lifetime keeps the wait short.
  auto service = ServiceProcess::start("flumora-social-service", {"--http", "--expires-in", "1"});
  ASSERT_TRUE(service);
  std::string token = loginToken(service->origin(), "tia@example.com");
  std::string me =
      service->origin() + "/me?format=json&sdk=ios&sdk_version=2&access_token=" + token;
  EXPECT_EQ(get(me).status, 200);
  // Waits 1.2 seconds, just past the lifetime. After that, /me answers with error code 190 in its
  // body.
  net::testing::runLoopFor(1.2);
  Exchange after = get(me);
  EXPECT_NE(after.body.find("\"code\":190"), std::string::npos) << after.body;
}

}  // namespace
