// The login dialog and a web dialog in the real web engine, against the
// stand-in service: the form is filled and sent by script, and the session
// delegate, the login delegate or the dialog delegate hear the outcome.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/run_loop.h"
#include "platform/core/temp_dir.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/web_engine_gtk.h"
#include "platform/net/cookie_store.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "social/sn_contract.h"
#include "social/socialnet.h"
#include "support/real_time.h"
#include "support/service_process.h"

using namespace flumora;
using namespace flumora::social;

using flumora::testing::evaluate;
using flumora::testing::waitFor;

namespace {

// The same id is passed to Socialnet as the app id and to the plain dialog as client_id.
constexpr const char* kAppId = "123456789012345";

// Records the session outcome. A dialog the user cancelled is recorded as "cancelled" and any
// other failure as "failed".
struct Session : SNSessionDelegate {
  Session() : SNSessionDelegate({SNSessionCallback::DidLogin, SNSessionCallback::DidNotLogin}) {}
  std::vector<std::string> calls;
  void snDidLogin() override { calls.push_back("login"); }
  void snDidNotLogin(bool cancelled) override {
    calls.push_back(cancelled ? "cancelled" : "failed");
  }
};

// Records each dialog outcome together with its URL. A missing URL in the not-complete callback is
// recorded as the bare prefix "notComplete ".
struct DialogEvents : SNDialogDelegate {
  DialogEvents()
      : SNDialogDelegate({SNDialogCallback::CompleteWithUrl,
                          SNDialogCallback::DidNotCompleteWithUrl,
                          SNDialogCallback::DidFailWithError}) {}
  std::vector<std::string> calls;
  ErrorPtr error;
  void dialogCompleteWithUrl(const std::string& url) override {
    calls.push_back("complete " + url);
  }
  void dialogDidNotCompleteWithUrl(const std::optional<std::string>& url) override {
    calls.push_back("notComplete " + url.value_or(""));
  }
  void dialogDidFailWithError(SNDialog&, const ErrorPtr& e) override {
    calls.push_back("fail");
    error = e;
  }
};

// Only the two final callbacks are declared. result is optional, so that a wait can tell "no
// answer yet" apart from a loaded value.
struct Answer : SNRequestDelegate {
  Answer() : SNRequestDelegate({SNRequestCallback::DidLoad, SNRequestCallback::DidFailWithError}) {}
  std::optional<Value> result;
  ErrorPtr error;
  void didLoad(SNRequest&, const Value& v) override { result = v; }
  void didFailWithError(SNRequest&, const ErrorPtr& e) override { error = e; }
};

// One display, service and window for the whole program.
struct World {
  flumora::testing::TempDir dir;
  std::unique_ptr<flumora::testing::ServiceProcess> service;
  std::shared_ptr<gtk::GtkBackend> backend;
  std::shared_ptr<ui::Window> window;
  World() {
    // This runs first in the constructor, ahead of the service, the backend and the window.
    dir.useForXdg();
    // Plain http: the web engine trusts only the system's authorities.
    service = flumora::testing::ServiceProcess::start("flumora-social-service", {"--http"});
    backend = std::make_shared<gtk::GtkBackend>();
    // The backend is installed before the window is created and shown.
    ui::Backend::install(backend);
    window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 480));
    window->setRootViewController(std::make_shared<ui::ViewController>("dialogs e2e root"));
    window->makeKeyAndVisible();
    // Tests begin only once the toplevel widget is mapped, or after the wait gives up at 10.
    waitFor([&] { return gtk_widget_get_mapped(GTK_WIDGET(backend->toplevelOf(*window))); }, 10);
  }
};

World& world() {
  // Built on first use and never deleted, so the display, the service and the window stay up
  // across every test and no teardown runs at exit.
  static World* w = new World();  // outlives every test
  return *w;
}

class SocialDialogsE2E : public ::testing::Test {
 protected:
  // The first test to run builds the shared World, and every later fixture reuses it.
  World& w = world();
  std::shared_ptr<Socialnet> sn;
  // Each test gets a fresh session recorder, so calls from an earlier test never show up in its
  // checks.
  std::shared_ptr<Session> session = std::make_shared<Session>();

  void SetUp() override {
    ASSERT_TRUE(w.service) << "the stand-in service did not start";
    // A new Socialnet for every test, pointed at the shared service's origin.
    sn = Socialnet::initWithAppId(kAppId, SocialConfig::forService(w.service->origin()));
  }

  // Waits until the dialog's page is in and has given its title.
  static bool pageShown(SNDialog& d, const std::string& title) {
    return waitFor([&] { return d.title() == title; });
  }
  // The dialog's window is null once it is off screen, so tests wait on this to see a dialog
  // close.
  bool onScreen(const SNDialog& d) { return d.window() != nullptr; }

  // The email and password are placed inside single-quoted script literals as they are, so they
  // must contain no quote or backslash. The final 'sent' gives the script a string result to
  // return.
  void submitLogin(SNDialog& d, const std::string& email, const std::string& password) {
    evaluate(d.webView(), "document.getElementById('email').value = '" + email +
                              "'; document.getElementById('pass').value = '" + password +
                              "'; document.querySelector('button[name=login]').click(); 'sent'");
  }
};

TEST_F(SocialDialogsE2E, LoginDialogCancelAndWrongPassword) {
  authorize(*sn, {}, session);
  auto dialog = sn->loginDialog();
  ASSERT_TRUE(pageShown(*dialog, "Log In"));
  submitLogin(*dialog, "bob@example.com", "wrong");
  // The wrong password reloads the form with a 'problem' element. The test waits for that element
  // and then checks that the session was told nothing.
  ASSERT_TRUE(waitFor([&] {
    return evaluate(dialog->webView(), "document.getElementById('problem') ? 'shown' : ''") ==
           "shown";
  }));
  EXPECT_TRUE(session->calls.empty()) << "the form again, nothing reported";

  evaluate(dialog->webView(), "document.querySelector('button[name=cancel]').click(); 'sent'");
  ASSERT_TRUE(waitFor([&] { return !session->calls.empty(); }));
  // Cancelling the form reports a cancelled login, and no token is set.
  EXPECT_EQ(session->calls, std::vector<std::string>{"cancelled"});
  EXPECT_FALSE(sn->accessToken());
  EXPECT_TRUE(waitFor([&] { return !onScreen(*dialog); }));
}

TEST_F(SocialDialogsE2E, LoginDialogServiceErrorClosesSilently) {
  authorize(*sn, {}, session);
  auto dialog = sn->loginDialog();
  ASSERT_TRUE(pageShown(*dialog, "Log In"));
  // This account makes the service answer with an error redirect.
  submitLogin(*dialog, "error@example.com", "demo");
  EXPECT_TRUE(waitFor([&] { return !onScreen(*dialog); })) << "closed by the error redirect";
  // The predicate never holds, so this simply waits 0.3 to let any late session callback arrive
  // before checking that there were none.
  waitFor([] { return false; }, 0.3);
  EXPECT_TRUE(session->calls.empty());
}

TEST_F(SocialDialogsE2E, WebDialogRedirectsReachTheDialogDelegate) {
  auto events = std::make_shared<DialogEvents>();
  Dictionary params{{"link", "https://flumora.example/"}};
  sn->dialog("feed", params, events);
  ASSERT_TRUE(pageShown(*sn->snDialog(), "Post to Your Wall"));
  evaluate(sn->snDialog()->webView(), "document.querySelector('button[name=ok]').click(); 'sent'");
  ASSERT_TRUE(waitFor([&] { return !events->calls.empty(); }));
  // rfind with position 0 works as a prefix check: the post id after the prefix varies, so only
  // the start of the URL is compared.
  EXPECT_EQ(events->calls.at(0).rfind("complete snconnect://success?post_id=", 0), 0u)
      << events->calls.at(0);

  events->calls.clear();
  sn->dialog("feed", params, events);
  ASSERT_TRUE(pageShown(*sn->snDialog(), "Post to Your Wall"));
  evaluate(sn->snDialog()->webView(),
           "document.querySelector('button[name=cancel]').click(); 'sent'");
  ASSERT_TRUE(waitFor([&] { return !events->calls.empty(); }));
  EXPECT_EQ(events->calls, std::vector<std::string>{"notComplete snconnect://cancel"});

  // The login page in a plain dialog: the service's failure becomes an error.
  events->calls.clear();
  // The same login page opened as a plain dialog, not through authorize. The service's error
  // redirect therefore reaches the dialog delegate as a failure with code 1 and the service's
  // message.
  auto plain = SNDialog::initWithURL(w.service->origin() + "/dialog/oauth",
                                     Dictionary{{"client_id", kAppId}}, events);
  plain->show();
  ASSERT_TRUE(pageShown(*plain, "Log In"));
  submitLogin(*plain, "error@example.com", "demo");
  ASSERT_TRUE(waitFor([&] { return !events->calls.empty(); }));
  EXPECT_EQ(events->calls, std::vector<std::string>{"fail"});
  ASSERT_TRUE(events->error);
  EXPECT_EQ(events->error->domain(), kSNErrorDomain);
  EXPECT_EQ(events->error->code(), 1);
  EXPECT_EQ(events->error->details().get("error_msg").str(),
            "This account cannot log in right now.");
}

TEST_F(SocialDialogsE2E, LoginDialogDeliversTheTokenAndItsExpiry) {
  authorize(*sn, {}, session);
  auto dialog = sn->loginDialog();
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(pageShown(*dialog, "Log In")) << "title: " << dialog->title();
  EXPECT_EQ(evaluate(dialog->webView(), "document.body.hasAttribute('orientation')"), "false");

  // The time is taken before submitting, to bound the expiry. For example, with before at 1000 the
  // expiry must fall between 4600 and the current time plus 3600.
  double before = currentClock().secondsSince2001();
  submitLogin(*dialog, "ann@example.com", "demo");
  ASSERT_TRUE(waitFor([&] { return !session->calls.empty(); }));
  EXPECT_EQ(session->calls, std::vector<std::string>{"login"});
  ASSERT_TRUE(sn->accessToken());
  EXPECT_FALSE(sn->accessToken()->empty());
  ASSERT_TRUE(sn->expirationDate());
  EXPECT_GE(*sn->expirationDate(), before + 3600);
  EXPECT_LE(*sn->expirationDate(), currentClock().secondsSince2001() + 3600);
  EXPECT_TRUE(sn->isSessionValid());
  EXPECT_TRUE(waitFor([&] { return !onScreen(*dialog); })) << "the dialog fades out";

  // The token is a real one: the service knows whose it is.
  auto answer = std::make_shared<Answer>();
  // The token the dialog just stored is what authorizes this graph call.
  sn->requestWithGraphPath("me", answer);
  ASSERT_TRUE(waitFor([&] { return answer->result || answer->error; }));
  ASSERT_TRUE(answer->result) << (answer->error ? answer->error->description() : "");
  EXPECT_EQ(answer->result->dict().get("name").str(), "Ann");
}

// After a logout the service's login session is gone from the engine too, so
// that the next login dialog asks for the fields again.
TEST_F(SocialDialogsE2E, LogoutEndsTheLoginSessionInTheEngine) {
  // The script returns "fields" when the login form asks for an email, and "continue" when the
  // engine still holds a login session.
  const std::string fieldsOrContinue = "document.getElementById('email') ? 'fields' : 'continue'";
  authorize(*sn, {}, session);
  auto dialog = sn->loginDialog();
  ASSERT_TRUE(pageShown(*dialog, "Log In"));
  // The World is shared across tests, so the engine may already hold a session from an earlier
  // login. The test logs in only when the form asks for the fields, and either way the dialog
  // after that must offer "continue".
  if (evaluate(dialog->webView(), fieldsOrContinue) == "fields") {
    submitLogin(*dialog, "ann@example.com", "demo");
    ASSERT_TRUE(waitFor([&] { return !session->calls.empty(); }));
    ASSERT_EQ(session->calls, std::vector<std::string>{"login"});
    ASSERT_TRUE(waitFor([&] { return !onScreen(*dialog); }));
    session->calls.clear();
    authorize(*sn, {}, session);
    dialog = sn->loginDialog();
    ASSERT_TRUE(pageShown(*dialog, "Log In"));
  }
  EXPECT_EQ(evaluate(dialog->webView(), fieldsOrContinue), "continue")
      << "the session cookie from the login";
  // The engine's cookies reach the shared store a moment after they change.
  Url site = *Url::fromString(w.service->origin() + "/");
  auto sessionCookieIn = [](const std::vector<net::HttpCookie>& cookies) {
    return std::any_of(cookies.begin(), cookies.end(),
                       [](const net::HttpCookie& c) { return c.name == "sn_session"; });
  };
  // This waits until the engine's session cookie has shown up in the shared store, so that the
  // check after logout means something.
  ASSERT_TRUE(
      waitFor([&] { return sessionCookieIn(net::CookieStore::shared().cookiesForUrl(site)); }));
  dialog->cancel();

  sn->logout(session);
  // Logout removes the cookie from the shared store at once, so this check needs no wait.
  EXPECT_FALSE(sessionCookieIn(net::CookieStore::shared().cookiesForUrl(site)));
  // The engine deletes its copy in its own time.
  WebKitCookieManager* manager =
      webkit_network_session_get_cookie_manager(gtk::GtkWebEngine::networkSession());
  // This asks the web engine's cookie manager, which answers asynchronously. The callback gets its
  // own heap copy of the shared_ptr and deletes it through unique_ptr, so a late answer after the
  // 5-second wait has given up still writes into live storage. Having no answer counts as the
  // cookie still being there.
  auto engineHasIt = [&] {
    // Shared with the answer, which may come after a wait that gave up.
    auto answer = std::make_shared<std::optional<bool>>();
    webkit_cookie_manager_get_cookies(
        manager, site.absoluteString().c_str(), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer p) {
          std::unique_ptr<std::shared_ptr<std::optional<bool>>> answer(
              static_cast<std::shared_ptr<std::optional<bool>>*>(p));
          GList* cookies = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source),
                                                                    result, nullptr);
          bool found = false;
          for (GList* l = cookies; l; l = l->next)
            found |= bool(
                g_str_equal(soup_cookie_get_name(static_cast<SoupCookie*>(l->data)), "sn_session"));
          // This frees every cookie and the list itself, since the caller owns what the finish
          // call returns.
          g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
          **answer = found;
        },
        new std::shared_ptr<std::optional<bool>>(answer));
    waitFor([&] { return answer->has_value(); }, 5);
    return answer->value_or(true);
  };
  bool stillThere = true;
  // Up to 50 checks, 0.1 apart, for the engine to drop its copy of the cookie.
  for (int tries = 0; tries < 50 && stillThere; ++tries) {
    stillThere = engineHasIt();
    if (stillThere) waitFor([] { return false; }, 0.1);
  }
  ASSERT_FALSE(stillThere) << "the engine still has the session cookie";

  authorize(*sn, {}, session);
  dialog = sn->loginDialog();
  ASSERT_TRUE(pageShown(*dialog, "Log In"));
  // With the engine's session gone, a fresh login dialog must ask for the fields again.
  EXPECT_EQ(evaluate(dialog->webView(), fieldsOrContinue), "fields");
  dialog->cancel();
}

}  // namespace
