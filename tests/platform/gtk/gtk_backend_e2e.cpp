// The GTK backend on a real display: WebKit pages from a loopback server,
// navigation decisions, script answers, screens, alerts and a screenshot.

#include <cairo.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <functional>

#include "../core/temp_dir.h"
#include "platform/core/files.h"
#include "platform/core/run_loop.h"
#include "platform/gtk/fonts.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/view_peer.h"
#include "platform/gtk/web_engine_gtk.h"
#include "platform/net/testing/test_server.h"
#include "platform/ui/alert.h"
#include "platform/ui/controls.h"
#include "platform/ui/mail_composer.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/web_view.h"
#include "platform/ui/window.h"
#include "support/real_time.h"
#include "x11_pointer.h"
#include "x11_windows.h"

using namespace flumora;
using namespace flumora::ui;

using flumora::testing::waitFor;

namespace {

// A loopback web server with a few pages; it notes every path asked for.
struct PageServer {
  // soup_server_new takes a null-terminated list of construction properties; none are given, so
  // the server has default settings and no listening socket until listen_local below.
  SoupServer* server = soup_server_new(nullptr, nullptr);
  // Ends in a slash, so tests build page URLs by appending a bare name, e.g. base + "page.html".
  std::string base;
  // handle fills this in arrival order, one entry per request whatever the answer, including
  // redirects, 404s and the never-answered path. Tests search it to prove a subresource was
  // fetched.
  std::vector<std::string> paths;

  PageServer() {
    // A null path registers the handler for every path, so unknown paths reach the final 404
    // branch. `this` is the user data that handle casts back.
    soup_server_add_handler(server, nullptr, handle, this, nullptr);
    GError* e = nullptr;
    // Port 0 lets the system pick a free loopback port, so each fixture instance gets a server of
    // its own.
    soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &e);
    if (e) ADD_FAILURE() << e->message;
    GSList* uris = soup_server_get_uris(server);
    // Only the first URI is used. Listening locally on IPv4 only yields the one loopback address.
    char* s = g_uri_to_string(static_cast<GUri*>(uris->data));
    base = s;  // "http://127.0.0.1:port/"
    g_free(s);
    // The list holds GUri references. Each is released with g_uri_unref before the list itself is
    // freed.
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~PageServer() {
    // Disconnecting first closes the listening socket and any open connections, so the unref below
    // drops an idle server.
    soup_server_disconnect(server);
    g_object_unref(server);
  }
  static void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                     gpointer p) {
    // The path is noted before any branch returns, so tests see every request regardless of its
    // outcome.
    static_cast<PageServer*>(p)->paths.emplace_back(path);
    std::string body;
    const char* type = "text/html";
    if (g_str_equal(path, "/page.html")) {
      body =
          "<html><head><title>Page</title></head><body style='margin:0;background:#00ff00'>"
          "<a id='link' href='/second.html' "
          "style='display:block;width:320px;height:200px'>next</a></body></html>";
    } else if (g_str_equal(path, "/later.html")) {
      // Navigates by itself, from a timer: no user led to it.
      body =
          "<html><body><script>setTimeout(function () { location.href = '/second.html'; }, 50);"
          "</script></body></html>";
    } else if (g_str_equal(path, "/redirect")) {
      // set_redirect fills in the status and the Location header. Returning here keeps the 200 and
      // body below from overwriting them.
      soup_server_message_set_redirect(msg, 302, "/second.html");
      return;
    } else if (g_str_equal(path, "/second.html")) {
      body = "<html><head><title>Second</title></head><body>second</body></html>";
    } else if (g_str_equal(path, "/never.html")) {
      // Nothing ever unpauses the message, so the request stays open until the web view is
      // stopped. The failed-load test relies on this to get a load that is still under way.
      soup_server_message_pause(msg);  // answered never: the load stays under way
      return;
    } else if (g_str_equal(path, "/pixel.png")) {
      type = "image/png";
      // Only eight bytes are sent with an image type. The test that asks for this path checks only
      // that the request arrived.
      body = std::string("\x89PNG\r\n\x1a\n", 8);
    } else {
      // Unknown paths get a status and no body. Returning early keeps the 200 below from replacing
      // it.
      soup_server_message_set_status(msg, 404, nullptr);
      return;
    }
    soup_server_message_set_status(msg, 200, nullptr);
    // SOUP_MEMORY_COPY is needed because body is a local string that is destroyed when the handler
    // returns.
    soup_server_message_set_response(msg, type, SOUP_MEMORY_COPY, body.data(), body.size());
  }
};

// Records every delegate callback of a web view. asked, requests and actions grow together, one
// entry per decision, so an index into one matches the others.
struct Recorder : WebViewDelegate {
  Recorder()
      : WebViewDelegate({WebViewCallback::ShouldStartLoad, WebViewCallback::DidStartLoad,
                         WebViewCallback::DidFinishLoad, WebViewCallback::DidFailLoad}) {}
  bool shouldStartLoad(WebView&, const net::UrlRequest& r, const NavigationAction& a) override {
    NavigationType t = a.type;
    // The type is stored as an integer so the pairs compare directly against the expected numbers
    // in the tests.
    asked.emplace_back(r.urlString(), int(t));
    requests.push_back(r);
    actions.push_back(a);
    // Navigations to the event: and admsg: schemes are refused, so the current page stays loaded
    // and its script keeps running. A request whose URL does not parse is allowed.
    return !r.url() || (r.url()->scheme() != "event" && r.url()->scheme() != "admsg");
  }
  // The action of the last decision asked for `url`.
  std::optional<NavigationAction> actionFor(const std::string& url) const {
    // Counting down makes the later decision win: with asked = [page, second, page] and url
    // "page", actions[2] is returned. The post-decrement in the condition stops at index 0 without
    // unsigned wrap.
    for (size_t i = asked.size(); i-- > 0;)
      if (asked[i].first == url) return actions[i];
    return std::nullopt;
  }
  bool wasAsked(const std::string& prefix) const {
    // rfind from position 0 matches only at the start, which makes this a prefix test. An empty
    // prefix matches any recorded URL.
    return std::any_of(asked.begin(), asked.end(),
                       [&](const auto& a) { return a.first.rfind(prefix, 0) == 0; });
  }
  void didStartLoad(WebView&) override { ++starts; }
  void didFinishLoad(WebView&) override { ++finishes; }
  // Errors are kept in order, so a test can look at the first failure and count how many came.
  void didFailLoad(WebView&, ErrorPtr e) override { failures.push_back(e); }
  std::vector<std::pair<std::string, int>> asked;
  std::vector<net::UrlRequest> requests;
  std::vector<NavigationAction> actions;
  int starts = 0, finishes = 0;
  std::vector<ErrorPtr> failures;
};

struct SheetRecorder : ActionSheetDelegate {
  SheetRecorder() : ActionSheetDelegate({ActionSheetCallback::ClickedButton}) {}
  // Keeps every reported index in order, so a test can check that exactly one tap arrived.
  void clickedButtonAtIndex(ActionSheet&, long i) override { clicked.push_back(i); }
  std::vector<long> clicked;
};

struct MailRecorder : MailComposeDelegate {
  MailRecorder() : MailComposeDelegate({MailComposeCallback::DidFinish}) {}
  // Only the result is kept. The error argument is ignored.
  void didFinishWithResult(MailComposeViewController&, MailComposeResult r, ErrorPtr) override {
    results.push_back(r);
  }
  std::vector<MailComposeResult> results;
};

// The centre of a subview (found by its title) in window coordinates.
std::optional<Point> centreOfButton(View& root, const std::string& title) {
  // The search is depth-first in subview order, and the first Button with a matching title at any
  // depth wins. No match gives nullopt.
  for (auto& v : root.subviews()) {
    if (auto* b = dynamic_cast<Button*>(v.get()); b && b->currentTitle() == title) {
      // Converting to a null view gives window coordinates, which is what clickAt expects, so the
      // midpoint is where a pointer press lands on the button.
      Rect f = b->convertRectToView(b->bounds(), nullptr);
      return Point{f.midX(), f.midY()};
    }
    if (auto p = centreOfButton(*v, title)) return p;
  }
  return std::nullopt;
}

struct AlertRecorder : AlertViewDelegate {
  AlertRecorder() : AlertViewDelegate({AlertViewCallback::ClickedButton}) {}
  void clickedButtonAtIndex(AlertView&, long i) override { clicked.push_back(i); }
  std::vector<long> clicked;
};

// One display, backend and window for the whole program.
struct Screen {
  // Declared first so it exists before the constructor body points the XDG directories into it,
  // ahead of creating the backend.
  flumora::testing::TempDir dir;
  // An authority for https pages that only FLUMORA_EXTRA_CA makes trusted; set
  // before any page loads, so before the engine's trust is first looked at.
  net::testing::TestCertificates extraAuthority = net::testing::makeTestCertificates();
  std::shared_ptr<gtk::GtkBackend> backend;
  std::shared_ptr<Window> window;
  std::shared_ptr<ViewController> root;
  std::shared_ptr<WebView> web;
  Screen() {
    dir.useForXdg();
    // Writes the authority's PEM into the temp dir. A length of -1 writes the text up to its
    // terminating NUL.
    g_file_set_contents((dir / "extra-ca.pem").c_str(), extraAuthority.authorityPem.c_str(), -1,
                        nullptr);
    // This must happen before the GtkBackend is made below, so the engine sees the variable when
    // it first sets up trust.
    g_setenv("FLUMORA_EXTRA_CA", (dir / "extra-ca.pem").c_str(), TRUE);
    backend = std::make_shared<gtk::GtkBackend>();
    // Installing the backend makes it Backend::current(), which the other tests cast back to
    // GtkBackend.
    Backend::install(backend);
    window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    root = std::make_shared<ViewController>("e2e root");
    window->setRootViewController(root);
    // The web view covers the top 400 of the window's 480 points. This leaves the strip from 400
    // to 480 free for views that tests add there.
    web = std::make_shared<WebView>(Rect(0, 0, 320, 400));
    root->view()->addSubview(web);
    window->makeKeyAndVisible();
    // The constructor returns once the toplevel is mapped, or after 10 seconds, so tests that
    // click or screenshot start from a window on screen.
    waitFor([&] { return gtk_widget_get_mapped(GTK_WIDGET(backend->toplevelOf(*window))); }, 10);
  }
  // The toplevel is looked up on each call, so tests that hide, iconify or resize the window
  // always get the live widget.
  GtkWindow* top() { return backend->toplevelOf(*window); }
};

Screen& screen() {
  // The first call builds the Screen, from whichever test runs first. It is never deleted, so its
  // destructors never run and GTK and the engine stay up until the process ends.
  static Screen* s = new Screen();  // the display outlives every test
  return *s;
}

std::string evaluate(WebView& web, const std::string& script) {
  std::optional<std::string> out;
  // The callback fills out with the engine's reply. waitFor turns the run loop until the reply
  // arrives or the wait times out.
  web.evaluateScript(script, [&](std::string r) { out = r; });
  EXPECT_TRUE(waitFor([&] { return out.has_value(); })) << script;
  // On a timeout the EXPECT has already failed. The sentinel text keeps later comparisons from
  // passing by accident.
  return out.value_or("<no answer>");
}

class GtkBackendE2E : public ::testing::Test {
 protected:
  // Member order matters: first the shared screen, then this test's recorder, then a fresh server
  // on a new port for each test.
  Screen& s = screen();
  Recorder d;
  PageServer server;
  void SetUp() override {
    // The shared web view starts each test on a blank page, so the end of the
    // last test's page (a cancelled load among them) reaches nobody. The load
    // starts asynchronously (the view is idle before it has begun), so the
    // wait is for the blank page's own finish.
    Recorder blank;
    // A local recorder takes the blank load, so none of its callbacks count towards d.
    s.web->setDelegate(&blank);
    s.web->loadRequest(net::UrlRequest::withURL("about:blank"));
    // All three conditions are needed. A finish alone could belong to the previous page, and the
    // URL changes before the load is over.
    bool ready = waitFor([&] {
      return blank.finishes > 0 && s.web->request().urlString() == "about:blank" &&
             !s.web->isLoading();
    });
    // d is swapped in before the ASSERT, so a failed wait still leaves the view on the fixture's
    // recorder rather than on the local that is about to be destroyed.
    s.web->setDelegate(&d);
    ASSERT_TRUE(ready) << "the blank page did not load";
  }
  void TearDown() override {
    // One test's failure leaves nothing on screen for the next.
    s.web->setDelegate(nullptr);
    s.root->dismissModalViewControllerAnimated(false);
    // Index -1 without animation removes each alert or sheet at once, so a test that failed midway
    // leaves nothing to intercept the next test's clicks.
    for (auto& a : AlertView::visibleAlerts()) a->dismissWithClickedButtonIndex(-1, false);
    for (auto& sh : ActionSheet::visibleSheets()) sh->dismissWithClickedButtonIndex(-1, false);
  }
  void loadPage() {
    s.web->loadRequest(net::UrlRequest::withURL(server.base + "page.html"));
    // SetUp's blank page reported to another recorder, so any finish counted here is this page's.
    ASSERT_TRUE(waitFor([&] { return d.finishes > 0; })) << "the page did not finish";
  }
};

TEST_F(GtkBackendE2E, APageLoadsFinishesAndAnswersScripts) {
  loadPage();
  // Guards the front() calls below against an empty vector.
  ASSERT_FALSE(d.asked.empty());
  EXPECT_EQ(d.asked.front(), std::make_pair(server.base + "page.html", 5));
  // The request handed to the delegate must carry a User-Agent. An absent header maps to "" and
  // fails the check.
  EXPECT_FALSE(d.requests.front().valueForHttpHeaderField("User-Agent").value_or("").empty());
  EXPECT_EQ(d.starts, 1);
  EXPECT_TRUE(d.failures.empty());
  EXPECT_FALSE(s.web->isLoading());
  EXPECT_EQ(s.web->request().urlString(), server.base + "page.html");
  EXPECT_EQ(evaluate(*s.web, "document.title"), "Page");
  EXPECT_EQ(evaluate(*s.web, "1 + 2"), "3");
  // A script whose value is undefined and a script that throws both answer with an empty string
  // rather than with no answer.
  EXPECT_EQ(evaluate(*s.web, "undefined"), "");
  EXPECT_EQ(evaluate(*s.web, "throw new Error('x')"), "");
}

TEST_F(GtkBackendE2E, AScriptNavigationToACustomSchemeIsAskedAsOtherAndRefused) {
  loadPage();
  // The script's own result, 'done', comes back at once. The navigation it started is decided
  // afterwards, asynchronously.
  evaluate(*s.web, "window.location.href = 'event:widget.render'; 'done'");
  ASSERT_TRUE(waitFor([&] { return d.asked.size() >= 2; }));
  EXPECT_EQ(d.asked.back(), std::make_pair(std::string("event:widget.render"), 5));
  // A condition that never holds turns waitFor into a fixed 0.3 s pause, which gives a wrongly
  // allowed navigation time to replace the page.
  waitFor([] { return false; }, 0.3);
  EXPECT_EQ(evaluate(*s.web, "document.title"), "Page");  // the page stays
  // The refusal may or may not surface as a failure. Any failure that does must carry the
  // interrupted-frame error, and an empty list passes.
  for (auto& e : d.failures) {
    EXPECT_EQ(e->domain(), kWebKitErrorDomain) << e->description();
    EXPECT_EQ(e->code(), kWebKitErrorFrameLoadInterrupted);
  }
}

TEST_F(GtkBackendE2E, ALinkClickArrivesAsLinkClicked) {
  loadPage();
  // (100, 100) falls inside the 320x200 link block. The block sits at the page origin because the
  // body has no margin and the web view is at the window's origin.
  ASSERT_TRUE(clickAt(s.top(), 100, 100)) << "no X test extension";
  ASSERT_TRUE(waitFor([&] { return d.asked.size() >= 2; }));
  EXPECT_EQ(d.asked.back(), std::make_pair(server.base + "second.html", 0));
  // The click's navigation finishes as the second load, after page.html.
  ASSERT_TRUE(waitFor([&] { return d.finishes >= 2; }));
  EXPECT_EQ(evaluate(*s.web, "document.title"), "Second");
  EXPECT_TRUE(s.web->canGoBack());
  s.web->goBack();
  // Going back is the third load. Its type is checked as the integer the engine reports for a back
  // navigation.
  ASSERT_TRUE(waitFor([&] { return d.finishes >= 3; }));
  EXPECT_EQ(d.asked.back().second, 2);
}

// A web view that notes touches, as ad pages need.
struct TouchWebView : WebView {
  using WebView::WebView;
  // A null event counts as a touch too, so any hit test made without event data marks the view.
  View* hitTest(Point p, const Event* e) override {
    if (!e || e->type == Event::Type::Touches) touched = true;
    return WebView::hitTest(p, e);
  }
  bool touched = false;
};

TEST_F(GtkBackendE2E, APointerPressReachesTheModelsHitTest) {
  // Below the page's web view: a touch on that one never asks this one.
  auto touchy = std::make_shared<TouchWebView>(Rect(0, 400, 320, 80));
  s.root->view()->insertSubview(touchy, 0);
  waitFor([] { return false; }, 0.2);
  // y 300 is inside the shared web view. The 0.2 s pauses give a misrouted press time to reach
  // touchy before the check.
  ASSERT_TRUE(clickAt(s.top(), 50, 300));  // on the other web view
  waitFor([] { return false; }, 0.2);
  EXPECT_FALSE(touchy->touched);
  ASSERT_TRUE(clickAt(s.top(), 50, 440));
  // y 440 is inside touchy's frame.
  EXPECT_TRUE(waitFor([&] { return touchy->touched; }, 5));
  // Removed so that later tests' clicks in the bottom strip do not land on it.
  touchy->removeFromSuperview();
}

TEST_F(GtkBackendE2E, AWebViewOutsideAnyWindowStillLoadsAndRunsScripts) {
  // This view is never added to any window and is also hidden, so the test shows that loading and
  // scripting work off screen.
  auto hidden = std::make_shared<WebView>(Rect(0, 0, 1, 1));
  hidden->setHidden(true);
  Recorder hd;
  hidden->setDelegate(&hd);
  // The base makes the page same-origin with the local server. The script sets the title while the
  // page is parsed, so the title is ready by the finish.
  hidden->loadHTMLString(
      "<html><body><script>document.title = 'built ' + (6 * 7);</script></body></html>",
      server.base);
  ASSERT_TRUE(waitFor([&] { return hd.finishes > 0; }));
  // 6 * 7 is 42, so "built 42" proves that the script ran.
  EXPECT_EQ(evaluate(*hidden, "document.title"), "built 42");
  hidden->setDelegate(nullptr);
}

// The ad's build view: 1x1, in no window. Its script answers by navigating,
// at once or from a timer, and the delegate is asked either way; chained short
// timers run at their pace although the page is not visible.
TEST_F(GtkBackendE2E, AHiddenBuildViewsScriptNavigationsAreAskedWithoutTimerThrottling) {
  auto hidden = std::make_shared<WebView>(Rect(0, 0, 1, 1));
  // As the loader makes its build view: the one view that turns throttling off.
  hidden->setThrottlesTimersWhenHidden(false);
  hidden->setHidden(true);
  Recorder hd;
  hidden->setDelegate(&hd);
  // The first navigation runs while the page is parsed. tick then runs 20 times, 5 ms apart: left
  // starts at 20, each call decrements it, and only the call that brings it to 0 navigates with
  // the elapsed time.
  hidden->loadHTMLString(
      "<html><head><script>"
      "location.href = 'admsg://sdk/loadAdURL?base=' + encodeURIComponent(document.baseURI);"
      "var start = Date.now(), left = 20;"
      "function tick() {"
      "  if (--left > 0) { setTimeout(tick, 5); return; }"
      "  location.href = 'admsg://sdk/timed?ms=' + (Date.now() - start);"
      "}"
      "setTimeout(tick, 5);"
      "</script></head><body></body></html>",
      server.base);
  // The timed navigation comes last, so seeing it means the whole chain ran.
  ASSERT_TRUE(waitFor([&] { return hd.wasAsked("admsg://sdk/timed?ms="); }));
  // encodeURIComponent turns the colons and slashes of the base into %3A and %2F. The prefix stops
  // before the port because the port changes on every run.
  EXPECT_TRUE(hd.wasAsked("admsg://sdk/loadAdURL?base=http%3A%2F%2F127.0.0.1%3A"))
      << "the script ran with the base URL";
  std::string timed;
  // Every admsg navigation was started by script and not by a user. The loop also keeps the timed
  // URL for the check below.
  for (auto& [url, type] : hd.asked)
    if (url.rfind("admsg://sdk/", 0) == 0) {
      EXPECT_EQ(type, int(NavigationType::Other)) << url;
      if (url.rfind("admsg://sdk/timed", 0) == 0) timed = url;
    }
  // Throttled, hidden pages run one timer a second: twenty take at least 19 s.
  // Unthrottled they take milliseconds, seconds on a loaded machine: the line
  // sits well between the two.
  double ms = g_ascii_strtod(timed.substr(timed.find('=') + 1).c_str(), nullptr);
  EXPECT_LT(ms, 15000) << "chained timers of a hidden page were throttled";
  std::printf("twenty chained 5 ms timers in the hidden view: %.0f ms\n", ms);
  // Assigning the title returns the new value, which proves that the refused navigations did not
  // replace the page.
  EXPECT_EQ(evaluate(*hidden, "document.title = 'still here'"), "still here")
      << "refused navigations leave the page";
  hidden->setDelegate(nullptr);
}

// Trust in ad pages rests on these flags.
TEST_F(GtkBackendE2E, NavigationsSayWhetherAUserLedToThemAndWhetherTheyAreRedirects) {
  loadPage();
  // A load that the program asks for carries no gesture.
  EXPECT_FALSE(d.actionFor(server.base + "page.html")->userGesture) << "loaded by the program";
  // Clicks inside the link block, as the link test does.
  ASSERT_TRUE(clickAt(s.top(), 100, 100));
  ASSERT_TRUE(waitFor([&] { return d.finishes >= 2; }));
  auto clicked = d.actionFor(server.base + "second.html");
  ASSERT_TRUE(clicked);
  EXPECT_EQ(clicked->type, NavigationType::LinkClicked);
  EXPECT_TRUE(clicked->userGesture) << "a real pointer click";
  EXPECT_FALSE(clicked->isRedirect);

  Recorder byScript;
  s.web->setDelegate(&byScript);
  // later.html finishes once. Its own 50 ms timer then navigates to second.html, and that is the
  // second finish.
  s.web->loadRequest(net::UrlRequest::withURL(server.base + "later.html"));
  ASSERT_TRUE(waitFor([&] { return byScript.finishes >= 2; }));
  auto scripted = byScript.actionFor(server.base + "second.html");
  ASSERT_TRUE(scripted);
  EXPECT_FALSE(scripted->userGesture) << "a page's own timer";
  EXPECT_FALSE(scripted->isRedirect);

  // The engine counts every script the program runs in a page as a gesture;
  // with no press on the page it is nobody's.
  Recorder byProgram;
  s.web->setDelegate(&byProgram);
  // The pause puts the earlier click more than a second in the past, so it cannot lend its gesture
  // to the script below.
  waitFor([] { return false; }, 1.2);  // the click above is over a second ago
  // The relative URL resolves against the current page, second.html, which gives server.base +
  // "page.html?by=program", the key looked up below.
  s.web->evaluateScript("location.href = 'page.html?by=program'");
  ASSERT_TRUE(waitFor([&] { return byProgram.finishes >= 1; }));
  auto programmed = byProgram.actionFor(server.base + "page.html?by=program");
  ASSERT_TRUE(programmed);
  EXPECT_FALSE(programmed->userGesture) << "a script the program ran, long after any press";

  Recorder byServer;
  s.web->setDelegate(&byServer);
  // The server answers /redirect with a 302 to /second.html. The delegate is asked twice: first
  // for /redirect, then for the target with isRedirect set.
  s.web->loadRequest(net::UrlRequest::withURL(server.base + "redirect"));
  ASSERT_TRUE(waitFor([&] { return byServer.finishes >= 1; }));
  auto first = byServer.actionFor(server.base + "redirect");
  auto redirected = byServer.actionFor(server.base + "second.html");
  ASSERT_TRUE(first && redirected);
  EXPECT_FALSE(first->isRedirect);
  EXPECT_TRUE(redirected->isRedirect);
  EXPECT_EQ(evaluate(*s.web, "document.title"), "Second");
}

TEST_F(GtkBackendE2E, HTMLLoadsWithItsBaseURL) {
  s.web->loadHTMLString(
      "<html><body><img src='pixel.png'><a href='second.html'>x</a></body></html>",
      server.base + "dir/");
  ASSERT_TRUE(waitFor([&] { return d.finishes > 0; }));
  EXPECT_EQ(evaluate(*s.web, "document.baseURI"), server.base + "dir/");
  EXPECT_EQ(evaluate(*s.web, "document.links[0].href"), server.base + "dir/second.html");
  // The image request is asynchronous and may come after the finish, so the test waits on the
  // server's path list.
  EXPECT_TRUE(waitFor([&] {
    return std::find(server.paths.begin(), server.paths.end(), "/dir/pixel.png") !=
           server.paths.end();
  }));
}

TEST_F(GtkBackendE2E, AFailedLoadArrivesWithAMappedError) {
  // A port that was just free: nothing listens on it.
  GSocket* probe =
      g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* any = g_inet_socket_address_new(loopback, 0);
  // Binding to port 0 makes the system pick a free loopback port. Reading that port and then
  // closing the socket leaves a port with nothing listening, so the load cannot connect.
  ASSERT_TRUE(g_socket_bind(probe, any, FALSE, nullptr));
  GSocketAddress* bound = g_socket_get_local_address(probe, nullptr);
  guint16 port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  g_object_unref(bound);
  g_object_unref(any);
  g_object_unref(loopback);
  g_socket_close(probe, nullptr);
  g_object_unref(probe);
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  s.web->loadRequest(net::UrlRequest::withURL(url));
  ASSERT_TRUE(waitFor([&] { return !d.failures.empty(); }));
  ErrorPtr e = d.failures.front();
  // The engine's connection error arrives in the platform's domain and code, and the failing URL
  // is kept under the details key.
  EXPECT_EQ(e->domain(), kWebLoadCancelledDomain) << e->description();
  EXPECT_EQ(e->code(), -1004) << e->description();
  EXPECT_EQ(e->details().get("NSErrorFailingURLStringKey").str(), url);
  // A failed load never reports a finish.
  EXPECT_EQ(d.finishes, 0);
  // A load stopped half-way is a cancelled one.
  d.failures.clear();
  s.web->loadRequest(net::UrlRequest::withURL(server.base + "never.html"));
  // Together, a second start and the server having seen the path mean the request is in flight.
  // Because the server paused it, the view is still loading.
  ASSERT_TRUE(waitFor([&] { return d.starts >= 2; }));
  ASSERT_TRUE(waitFor([&] {
    return std::find(server.paths.begin(), server.paths.end(), "/never.html") != server.paths.end();
  }));
  EXPECT_TRUE(s.web->isLoading());
  s.web->stopLoading();
  ASSERT_TRUE(waitFor([&] { return !d.failures.empty(); }));
  EXPECT_EQ(d.failures.front()->domain(), kWebLoadCancelledDomain);
  EXPECT_EQ(d.failures.front()->code(), kWebLoadCancelledCode);
  EXPECT_FALSE(s.web->isLoading());
}

TEST_F(GtkBackendE2E, HttpsPagesLoadWhenTheExtraAuthoritySignedThemAndFailOtherwise) {
  const net::HttpHeaders html{{"Content-Type", "text/html"}};
  // This server's certificate is signed by the authority that Screen placed in FLUMORA_EXTRA_CA
  // before the engine was made.
  net::testing::TestServer trusted(s.extraAuthority.server);
  trusted.respond("/secure.html", 200, "<html><head><title>Secure</title></head></html>", html);
  trusted.respond("/again.html", 200, "<html><head><title>Again</title></head></html>", html);
  std::string url = trusted.url("/secure.html").absoluteString();
  s.web->loadRequest(net::UrlRequest::withURL(url));
  // Waiting on either outcome lets a trust failure show up as the message below rather than as a
  // timeout.
  ASSERT_TRUE(waitFor([&] { return d.finishes > 0 || !d.failures.empty(); }));
  ASSERT_TRUE(d.failures.empty()) << d.failures.front()->description();
  EXPECT_EQ(evaluate(*s.web, "document.title"), "Secure");
  EXPECT_EQ(s.web->request().urlString(), url);
  // Loading it again after the certificate was allowed is part of the same load.
  EXPECT_EQ(d.starts, 1);
  EXPECT_EQ(d.finishes, 1);
  EXPECT_EQ(d.asked.size(), 1u) << "the delegate is asked once";
  // The host and certificate stay allowed.
  s.web->loadRequest(net::UrlRequest::withURL(trusted.url("/again.html").absoluteString()));
  ASSERT_TRUE(waitFor([&] { return d.finishes > 1 || !d.failures.empty(); }));
  EXPECT_TRUE(d.failures.empty());
  EXPECT_EQ(evaluate(*s.web, "document.title"), "Again");
  // What the application's network session allowed, an outside page's
  // session has not: it lets the same certificate through for itself.
  auto outside = std::make_shared<WebView>(Rect(0, 0, 320, 50), nullptr, WebContentSource::Outside);
  Recorder od;
  outside->setDelegate(&od);
  outside->loadRequest(net::UrlRequest::withURL(url));
  ASSERT_TRUE(waitFor([&] { return od.finishes > 0 || !od.failures.empty(); }));
  EXPECT_TRUE(od.failures.empty()) << od.failures.front()->description();
  EXPECT_EQ(evaluate(*outside, "document.title"), "Secure");
  // Cleared before od goes out of scope.
  outside->setDelegate(nullptr);

  // An authority nobody configured: one failure, no page, no loading again.
  net::testing::TestServer untrusted(net::testing::makeTestCertificates().server);
  untrusted.respond("/secure.html", 200, "<html><head><title>Secure</title></head></html>", html);
  // Counters are reset so the checks below count only this load.
  d.starts = d.finishes = 0;
  d.asked.clear();
  d.failures.clear();
  std::string bad = untrusted.url("/secure.html").absoluteString();
  s.web->loadRequest(net::UrlRequest::withURL(bad));
  ASSERT_TRUE(waitFor([&] { return !d.failures.empty(); }));
  // During this fixed one-second pause, a retry would add a second failure or a second start.
  waitFor([] { return false; }, 1.0);  // room for a reload that must not come
  ASSERT_EQ(d.failures.size(), 1u);
  EXPECT_EQ(d.failures.front()->domain(), kWebLoadCancelledDomain);
  // The engine mostly reports the refused certificate; now and then it only
  // reports its own cancelling of the request, without asking us about the
  // certificate. Either way the page does not load.
  long code = d.failures.front()->code();
  EXPECT_TRUE(code == -1200 || code == kWebLoadCancelledCode)
      << d.failures.front()->details().get("EngineErrorDomain").str() << " "
      << d.failures.front()->description();
  EXPECT_EQ(d.failures.front()->details().get("NSErrorFailingURLStringKey").str(), bad);
  EXPECT_EQ(d.starts, 1);
  EXPECT_EQ(d.finishes, 0);
  // No request reached the untrusted server's handlers, so the load stopped before any page was
  // asked for.
  EXPECT_TRUE(untrusted.requests().empty());
}

TEST_F(GtkBackendE2E, AScreenIsPresentedAndDismissedOnScreen) {
  auto next = std::make_shared<ViewController>("e2e screen");
  next->setModalTransitionStyle(ModalTransitionStyle::CrossDissolve);
  next->view()->setBackgroundColor(Color{0, 0, 1, 1});
  s.root->presentModalViewController(next, true);
  GtkWidget* nextWidget = gtk::GtkViewPeer::of(*next->view()).widget();
  // The presented view's widget is mapped at once, before the cross-dissolve ends.
  EXPECT_TRUE(gtk_widget_get_mapped(nextWidget));
  // The root view leaves the window when the transition is done. The wait allows up to 5 s for
  // this.
  ASSERT_TRUE(waitFor([&] { return s.root->view()->window() == nullptr; }, 5));  // transition done
  // The root view's widget is also detached from its GTK parent, not just hidden.
  EXPECT_FALSE(gtk_widget_get_parent(gtk::GtkViewPeer::of(*s.root->view()).widget()));
  // Dismissing reverses the presentation: the presented view leaves the window, and the root's
  // widget is mapped again.
  s.root->dismissModalViewControllerAnimated(true);
  ASSERT_TRUE(waitFor([&] { return next->view()->window() == nullptr; }, 5));
  EXPECT_FALSE(gtk_widget_get_parent(nextWidget));
  EXPECT_TRUE(gtk_widget_get_mapped(gtk::GtkViewPeer::of(*s.root->view()).widget()));
}

TEST_F(GtkBackendE2E, AnAlertShowsAndAPointerTapOnItsButtonReachesTheDelegate) {
  AlertRecorder r;
  auto alert = std::make_shared<AlertView>(
      "Flumora", "Proudly brought to you by flumora.test, IT development.", &r, "Dismiss",
      std::vector<std::string>{});
  alert->show();
  waitFor([] { return false; }, 0.4);  // the fade-in
  EXPECT_TRUE(gtk_widget_get_mapped(gtk::GtkViewPeer::of(*alert).widget()));
  // The screenshot is optional. It is taken only when FLUMORA_SCREENSHOT_DIR is set and
  // createDirectories gives no error; a falsy ErrorPtr means success, as elsewhere in this file.
  if (const char* out = std::getenv("FLUMORA_SCREENSHOT_DIR"); out && !createDirectories(out)) {
    std::string path = std::string(out) + "/gtk_backend_alert.png";
    // screenshot also returns an ErrorPtr, so the path is printed only when the file was written.
    if (!s.backend->screenshot(*s.window, path)) std::printf("screenshot: %s\n", path.c_str());
  }
  Button* dismiss = nullptr;
  // Only the alert's direct subviews are searched. If several are titled "Dismiss", the last one
  // wins.
  for (auto& v : alert->subviews()) {
    if (auto* b = dynamic_cast<Button*>(v.get()); b && b->currentTitle() == "Dismiss") dismiss = b;
  }
  ASSERT_NE(dismiss, nullptr);
  Rect f = dismiss->convertRectToView(dismiss->bounds(), nullptr);
  ASSERT_TRUE(clickAt(s.top(), f.midX(), f.midY()));
  ASSERT_TRUE(waitFor([&] { return !r.clicked.empty(); }, 5));
  // The cancel button is reported as index 0.
  EXPECT_EQ(r.clicked, std::vector<long>{0});
  EXPECT_FALSE(alert->isVisible());
}

TEST_F(GtkBackendE2E, AnActionSheetSlidesUpAndAPointerTapPicksAButton) {
  SheetRecorder r;
  auto sheet = std::make_shared<ActionSheet>("Flumora Action's Menu", &r, "Dismiss", "",
                                             std::vector<std::string>{"Request", "Report"});
  // The sheet is shown within the root view. The 0.6 s pause lets it finish sliding before its
  // button's centre is measured.
  sheet->showInView(s.root->view().get());
  waitFor([] { return false; }, 0.6);  // the slide
  auto report = centreOfButton(*sheet, "Report");
  ASSERT_TRUE(report);
  // A centre above y 480 lies inside the window, which shows the sheet has slid into view.
  EXPECT_LT(report->y, 480);
  ASSERT_TRUE(clickAt(s.top(), report->x, report->y));
  ASSERT_TRUE(waitFor([&] { return !r.clicked.empty(); }, 5));
  // The test expects "Report" to be reported as index 1.
  EXPECT_EQ(r.clicked, std::vector<long>{1});
  EXPECT_FALSE(sheet->isVisible());
}

TEST_F(GtkBackendE2E, TheMailComposerTakesWhatTheUserTypedAndSendsItToTheOutbox) {
  flumora::testing::TempDir outbox;
  // Mail from the composer lands as files under outbox/Outbox. The transport is reset to null at
  // the end of the test.
  setDefaultMailTransport(std::make_shared<MaildirTransport>(outbox / "Outbox"));
  MailRecorder r;
  auto composer = std::make_shared<MailComposeViewController>();
  composer->setMailComposeDelegate(&r);
  composer->setSubject("Request Flumora3.0");
  composer->setToRecipients({"contact@maker.test"});
  composer->setMessageBody("Please state your request. \n \n Your message: ", false);
  s.root->presentModalViewController(composer, true);
  // The composer's transition is done when the root view has left the window.
  ASSERT_TRUE(waitFor([&] { return s.root->view()->window() == nullptr; }, 5));
  // The subject field on screen holds the prepared text; the user changes it.
  GtkWidget* subjectEntry = nullptr;
  // Recursive search for the subject field by its current text; the last matching field wins.
  // Inside the lambda, the loop's `s` shadows the fixture's s.
  std::function<void(View&)> look = [&](View& v) {
    auto* field = dynamic_cast<TextField*>(&v);
    if (field && field->text() == "Request Flumora3.0")
      subjectEntry = gtk::GtkViewPeer::of(*field).content();
    for (auto& s : v.subviews()) look(*s);
  };
  look(*composer->view());
  ASSERT_TRUE(subjectEntry && GTK_IS_EDITABLE(subjectEntry));
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(subjectEntry)), "Request Flumora3.0");
  // The text is written through the GTK widget rather than the model, so a Subject header with the
  // new text shows that sending reads the widget back.
  gtk_editable_set_text(GTK_EDITABLE(subjectEntry), "Request Flumora3.0 (typed)");
  auto send = centreOfButton(*composer->view(), "Send");
  ASSERT_TRUE(send);
  // The pause lets a layout pass happen before the click at the centre measured above.
  waitFor([] { return false; }, 0.3);  // a frame or two to lay the screen out
  ASSERT_TRUE(clickAt(s.top(), send->x, send->y));
  ASSERT_TRUE(waitFor([&] { return !r.results.empty(); }, 5));
  EXPECT_EQ(r.results, std::vector<MailComposeResult>{MailComposeResult::Sent});
  // Maildir delivers into the new subdirectory. The first name read there is taken as this
  // message.
  GDir* dir = g_dir_open((outbox / "Outbox/new").c_str(), 0, nullptr);
  ASSERT_TRUE(dir);
  std::string name = g_dir_read_name(dir);
  g_dir_close(dir);
  auto text = readFile(outbox / "Outbox/new/" + name);
  ASSERT_TRUE(text);
  // Header lines end in CRLF, so the search includes \r\n to match whole lines.
  EXPECT_NE(text->find("Subject: Request Flumora3.0 (typed)\r\n"), std::string::npos);
  EXPECT_NE(text->find("To: contact@maker.test\r\n"), std::string::npos);
  s.root->dismissModalViewControllerAnimated(false);
  setDefaultMailTransport(nullptr);
}

TEST_F(GtkBackendE2E, TheWindowIsWrittenAsAPNG) {
  loadPage();
  // A red view over the strip below the web view, from y 420 to 480.
  auto marker = std::make_shared<View>(Rect(0, 420, 320, 60));
  marker->setBackgroundColor(Color{1, 0, 0, 1});
  s.root->view()->addSubview(marker);
  waitFor([] { return false; }, 0.5);
  const char* out = std::getenv("FLUMORA_SCREENSHOT_DIR");
  // Falls back to the shared temp dir when the variable is unset.
  std::string dir = out ? out : s.dir.path();
  ASSERT_FALSE(createDirectories(dir));
  std::string path = dir + "/gtk_backend_window.png";
  ErrorPtr e = s.backend->screenshot(*s.window, path);
  ASSERT_FALSE(e) << e->description();
  std::printf("screenshot: %s\n", path.c_str());
  // The PNG is read back. A 320x480 image shows it was written at the window's point size.
  cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(png), 320);
  EXPECT_EQ(cairo_image_surface_get_height(png), 480);
  // Cairo image surfaces store each pixel as a native-endian 32-bit word with alpha in the top
  // byte. The mask drops alpha and leaves 0xRRGGBB. The flush comes before the raw data is read.
  auto pixel = [&](int x, int y) {
    cairo_surface_flush(png);
    // Rows are stride bytes apart, and stride can exceed the width times four.
    auto* row = cairo_image_surface_get_data(png) + y * cairo_image_surface_get_stride(png);
    return reinterpret_cast<uint32_t*>(row)[x] & 0xFFFFFF;
  };
  // (160, 450) falls inside the marker's 420 to 480 band, and (160, 300) falls inside the web
  // view, where the page background is pure green.
  EXPECT_EQ(pixel(160, 450), 0xFF0000u);  // our view
  EXPECT_EQ(pixel(160, 300), 0x00FF00u);  // the page WebKit drew
  cairo_surface_destroy(png);
  marker->removeFromSuperview();
}

TEST_F(GtkBackendE2E, ResizingTheWindowLandscapeTurnsTheDeviceAndResizesTheViews) {
  int turns = 0;
  auto& nc = NotificationCenter::defaultCenter();
  // The observer is keyed by &turns so it can be removed by the same pointer. A null object
  // accepts notifications from any sender.
  nc.addObserver(&turns, std::string(UIDeviceOrientationDidChangeNotification), nullptr,
                 [&](const Notification&) { ++turns; });
  // Changing the default size makes the toplevel 480x320. The model's window bounds follow
  // asynchronously, so the test waits.
  gtk_window_set_default_size(s.top(), 480, 320);
  EXPECT_TRUE(waitFor([&] { return s.window->bounds().size == Size{480, 320}; }, 5));
  EXPECT_EQ(Application::shared().deviceOrientation(), InterfaceOrientation::LandscapeRight);
  EXPECT_EQ(turns, 1);
  EXPECT_EQ(s.root->view()->frame(), Rect(0, 0, 480, 320));  // the screen follows by its mask
  // Going back to portrait posts a second notification.
  gtk_window_set_default_size(s.top(), 320, 480);
  EXPECT_TRUE(waitFor([&] { return s.window->bounds().size == Size{320, 480}; }, 5));
  EXPECT_EQ(Application::shared().deviceOrientation(), InterfaceOrientation::Portrait);
  EXPECT_EQ(turns, 2);
  nc.removeObserver(&turns);
}

// Registers only the launch callback and overrides nothing, so launching with it leaves the
// screens untouched.
struct StateDelegate : ApplicationDelegate {
  StateDelegate() : ApplicationDelegate({ApplicationCallback::DidFinishLaunching}) {}
};

TEST_F(GtkBackendE2E, HidingTheWindowSendsTheApplicationToTheBackgroundAndBack) {
  std::vector<std::string> names;
  auto& nc = NotificationCenter::defaultCenter();
  // An empty name with Application::shared() as the object receives every notification the
  // application posts, in order.
  nc.addObserver(&names, "", &Application::shared(),
                 [&](const Notification& n) { names.push_back(n.name); });
  Application::shared().launch(std::make_shared<StateDelegate>());
  // Cleared to drop the launch notifications, so only those from hiding and showing remain.
  names.clear();
  gtk_widget_set_visible(GTK_WIDGET(s.top()), FALSE);
  EXPECT_TRUE(waitFor(
      [&] { return Application::shared().applicationState() == ApplicationState::Background; }, 5));
  gtk_widget_set_visible(GTK_WIDGET(s.top()), TRUE);
  EXPECT_TRUE(waitFor(
      [&] { return Application::shared().applicationState() != ApplicationState::Background; }, 5));
  nc.removeObserver(&names);
  auto background =
      std::find(names.begin(), names.end(), "UIApplicationDidEnterBackgroundNotification");
  auto foreground =
      std::find(names.begin(), names.end(), "UIApplicationWillEnterForegroundNotification");
  ASSERT_NE(background, names.end());
  ASSERT_NE(foreground, names.end());
  // Comparing the iterators checks the order: the background notification came before the
  // foreground one.
  EXPECT_LT(background, foreground);
  // Waits for the window to map again, so the next test starts with it on screen.
  waitFor([&] { return gtk_widget_get_mapped(GTK_WIDGET(s.top())); }, 5);
}

// The banner reloads only while the application is not in the background:
// another window taking the focus makes it inactive, never background.
TEST_F(GtkBackendE2E, MinimisingIsBackgroundAndLosingTheFocusIsOnlyInactive) {
  auto& app = Application::shared();
  app.launch(std::make_shared<StateDelegate>());
  std::vector<std::string> names;
  auto& nc = NotificationCenter::defaultCenter();
  nc.addObserver(&names, "", &app, [&](const Notification& n) { names.push_back(n.name); });
  // Waits up to 5 s for the application to reach the given state.
  auto state = [&](ApplicationState wanted) {
    return waitFor([&] { return app.applicationState() == wanted; }, 5);
  };
  ASSERT_TRUE(focus(s.top()));
  ASSERT_TRUE(state(ApplicationState::Active));
  // After the pause the state is read again, so Active must hold and not just be reached briefly.
  waitFor([] { return false; }, 0.3);  // what an earlier test did to the window has settled
  ASSERT_EQ(app.applicationState(), ApplicationState::Active);
  names.clear();

  {
    // A window outside the toolkit takes the focus. It is destroyed at the end of the block,
    // before focus comes back.
    ForeignWindow other;
    ASSERT_TRUE(other.valid()) << "not an X11 display";
    other.takeFocus();
    EXPECT_TRUE(state(ApplicationState::Inactive));
    waitFor([] { return false; }, 0.3);
    // Still inactive after the pause, so losing focus did not go on to Background.
    EXPECT_EQ(app.applicationState(), ApplicationState::Inactive);
  }
  ASSERT_TRUE(focus(s.top()));
  EXPECT_TRUE(state(ApplicationState::Active));
  // Losing the focus posts one resign notification and no background notification.
  EXPECT_EQ(std::count(names.begin(), names.end(), "UIApplicationDidEnterBackgroundNotification"),
            0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "UIApplicationWillResignActiveNotification"), 1);

  // Iconifying is the case that reaches Background.
  ASSERT_TRUE(iconify(s.top()));
  EXPECT_TRUE(state(ApplicationState::Background));
  ASSERT_TRUE(deiconify(s.top()));
  waitFor([&] { return gtk_widget_get_mapped(GTK_WIDGET(s.top())); }, 5);
  ASSERT_TRUE(focus(s.top()));
  EXPECT_TRUE(state(ApplicationState::Active));
  nc.removeObserver(&names);
  // Over the whole test there is exactly one background notification and one foreground
  // notification, and both come from the iconify.
  EXPECT_EQ(std::count(names.begin(), names.end(), "UIApplicationDidEnterBackgroundNotification"),
            1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "UIApplicationWillEnterForegroundNotification"),
            1);
  waitFor([&] { return gtk_widget_get_mapped(GTK_WIDGET(s.top())); }, 5);
}

TEST(GtkFonts, RegisteringAFontFileAndRefusingOthers) {
  // Builds the shared display and backend if this test runs first, so font registration has a
  // toolkit to register into.
  screen();
  flumora::testing::TempDir dir;
  // A missing file gives an error, which is a truthy ErrorPtr.
  EXPECT_TRUE(gtk::registerApplicationFont(dir / "missing.ttf"));
  ASSERT_FALSE(writeFileAtomically(dir / "not-a-font.ttf", "plain text"));
  // A text file with a font's extension is refused with an error in the font domain.
  ErrorPtr e = gtk::registerApplicationFont(dir / "not-a-font.ttf");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->domain(), gtk::kFontErrorDomain);
  const char* dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  // This part is checked only when the system font file exists. Success returns a null error, and
  // the font's family is then listed.
  if (fileExists(dejavu)) {
    EXPECT_FALSE(gtk::registerApplicationFont(dejavu));
    EXPECT_TRUE(gtk::hasFontFamily("DejaVu Sans"));
  }
}

TEST(GtkOpenURL, LocalProgramsNeverGoToTheDesktop) {
  EXPECT_FALSE(gtk::GtkBackend::mayOpenOutside("file:///bin/sh"));
  EXPECT_FALSE(gtk::GtkBackend::mayOpenOutside("not a url"));
  EXPECT_TRUE(gtk::GtkBackend::mayOpenOutside("https://example.test/"));
  flumora::testing::TempDir dir;
  ASSERT_FALSE(writeFileAtomically(dir / "notes.txt", "text"));
  EXPECT_TRUE(gtk::GtkBackend::mayOpenOutside("file://" + dir / "notes.txt"));
  ASSERT_FALSE(writeFileAtomically(dir / "run.sh", "#!/bin/sh\n"));
  EXPECT_FALSE(gtk::GtkBackend::mayOpenOutside("file://" + dir / "run.sh"));
  ASSERT_FALSE(writeFileAtomically(dir / "start.desktop", "[Desktop Entry]\nExec=sh\n"));
  EXPECT_FALSE(gtk::GtkBackend::mayOpenOutside("file://" + dir / "start.desktop"));
}

// How wide the light pixels of a band of rows of a picture spread.
int inkWidth(const std::string& png, int top, int bottom) {
  // An unreadable file gives a null pixbuf and a width of 0.
  GdkPixbuf* p = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
  if (!p) return 0;
  // n is the number of bytes per pixel and stride the number of bytes per row, which can exceed
  // width * n.
  int n = gdk_pixbuf_get_n_channels(p), stride = gdk_pixbuf_get_rowstride(p);
  const guchar* d = gdk_pixbuf_read_pixels(p);
  int first = -1, last = -1;
  // Columns form the outer loop, so first and last become the leftmost and rightmost columns with
  // any light pixel in the band. The break stops at the first light pixel, since one is enough for
  // a column.
  for (int x = 0; x < gdk_pixbuf_get_width(p); ++x) {
    // bottom is exclusive and is clipped to the image height.
    for (int y = top; y < std::min(bottom, gdk_pixbuf_get_height(p)); ++y) {
      // Only the first byte of each pixel, red in an RGB pixbuf, is compared. With white text on
      // black, 128 separates ink from background.
      if (d[y * stride + x * n] > 128) {
        if (first < 0) first = x;
        last = x;
        break;
      }
    }
  }
  g_object_unref(p);
  // Light columns from 10 to 40 give 31. No light column gives 0.
  return first < 0 ? 0 : last - first + 1;
}

// The desktop's text-scaling factor reaches the text we draw ourselves, as
// it reaches the toolkit's own: a label's words grow by half at 1.5.
TEST_F(GtkBackendE2E, OurOwnTextFollowsTheSystemsTextScale) {
  auto label = std::make_shared<Label>(Rect(0, 410, 320, 60));
  label->setText("Microblog");
  label->setTextColor(Color::white());
  label->setBackgroundColor(Color::black());
  // A fixed 17-point font, so only the text scale changes between the two shots.
  label->setFont(Font::system(17));
  s.root->view()->addSubview(label);
  GtkSettings* settings = gtk_settings_get_default();
  int before = 0;
  // The current value is saved so it can be restored after the screenshots.
  g_object_get(settings, "gtk-xft-dpi", &before, nullptr);
  std::string at1 = s.dir / "scale-1.png", at15 = s.dir / "scale-1.5.png";
  // gtk-xft-dpi is in 1/1024 of a dot per inch. 96 * 1024 is 96 dpi, a scale of 1, and 144 * 1024
  // is 144 dpi, 1.5 times that.
  g_object_set(settings, "gtk-xft-dpi", 96 * 1024, nullptr);
  waitFor([] { return false; }, 0.3);
  ASSERT_FALSE(s.backend->screenshot(*s.window, at1));
  g_object_set(settings, "gtk-xft-dpi", 144 * 1024, nullptr);
  waitFor([] { return false; }, 0.3);
  ASSERT_FALSE(s.backend->screenshot(*s.window, at15));
  g_object_set(settings, "gtk-xft-dpi", before, nullptr);
  label->removeFromSuperview();
  // The band from 410 to 470 covers the label's 60-point height.
  int narrow = inkWidth(at1, 410, 470), wide = inkWidth(at15, 410, 470);
  ASSERT_GT(narrow, 20);
  // The bound of 20 pixels ensures that text was drawn. ±0.12 allows for glyph rounding: 100 px at
  // 1.0 passes with 138 to 162 px at 1.5.
  EXPECT_NEAR(double(wide) / narrow, 1.5, 0.12) << narrow << " then " << wide << " pixels";
}

// A large text setting zooms a page as a whole, as a browser's zoom does,
// except in a view drawn for a frame of fixed size (a banner): there a
// creative as wide as the frame still fits it, its text at its own size.
TEST_F(GtkBackendE2E, PagesFollowTheTextScaleUnlessTheirFrameIsFixed) {
  GtkSettings* settings = gtk_settings_get_default();
  int before = 0;
  g_object_get(settings, "gtk-xft-dpi", &before, nullptr);
  g_object_set(settings, "gtk-xft-dpi", 144 * 1024, nullptr);
  // A 20 px span at the page origin, with a base that has no port.
  s.web->loadHTMLString(
      "<body style='margin:0'><span id='t' style='font-size:20px'>Forecasts</span></body>",
      "http://127.0.0.1/");
  ASSERT_TRUE(waitFor([&] { return d.finishes > 0; })) << "the page did not finish";
  const std::string layout =
      "innerWidth + ' ' + document.getElementById('t').getBoundingClientRect().height";
  std::string zoomed = evaluate(*s.web, layout);
  // With following turned off, the page is laid out again at its frame's own 320 CSS pixels.
  s.web->setFollowsTextScale(false);
  std::string fixed = evaluate(*s.web, layout);
  s.web->setFollowsTextScale(true);
  std::string again = evaluate(*s.web, layout);
  // The setting is restored before the expectations, so a failed check does not leave 1.5 for
  // later tests.
  g_object_set(settings, "gtk-xft-dpi", before, nullptr);
  // 320 points hold 213 CSS pixels at 1.5; the text's box keeps its height
  // in CSS pixels either way (to the engine's rounding of glyph sizes).
  auto height = [](const std::string& r) {
    // Starting at the space, strtod skips it and parses the height that follows.
    return g_ascii_strtod(r.c_str() + r.find(' '), nullptr);
  };
  // 320 / 1.5 is 213.33, and innerWidth is a whole number, 213.
  EXPECT_EQ(zoomed.substr(0, zoomed.find(' ')), "213") << zoomed;
  EXPECT_EQ(fixed.substr(0, fixed.find(' ')), "320") << fixed;
  EXPECT_NEAR(height(fixed), height(zoomed), 1);
  EXPECT_EQ(again, zoomed) << "turned back on, the page follows the scale again";
}

}  // namespace
