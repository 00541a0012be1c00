// The Like button in the real web engine, against the stand-in service: it
// renders from the service's page script and reports render, like and unlike
// once a login cookie is there, and asks for a login when there is none.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "likebutton/socialnet_like_view.h"
#include "platform/core/run_loop.h"
#include "platform/core/temp_dir.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "support/real_time.h"
#include "support/service_process.h"

using namespace flumora;
using namespace flumora::likebutton;

using flumora::testing::evaluate;
using flumora::testing::waitFor;

namespace {

// Records each callback by name in `seen`, in the order it arrives, so tests wait on counts rather
// than on timing. requiresLogin is left out of the constructor's list, yet the unit tests show the
// view calls it even for a delegate that declares no callbacks.
struct Events : SocialnetLikeViewDelegate {
  Events()
      : SocialnetLikeViewDelegate({SocialnetLikeViewCallback::DidRender,
                                   SocialnetLikeViewCallback::DidLike,
                                   SocialnetLikeViewCallback::DidUnlike,
                                   SocialnetLikeViewCallback::DidFailLoadWithError}) {}
  std::vector<std::string> seen;
  // Keeps the last error given to the failure callback, so a test can check its domain and the
  // refused URL.
  ErrorPtr error;
  void socialnetLikeViewRequiresLogin(SocialnetLikeView&) override {
    seen.push_back("requiresLogin");
  }
  void socialnetLikeViewDidRender(SocialnetLikeView&) override { seen.push_back("render"); }
  void socialnetLikeViewDidLike(SocialnetLikeView&) override { seen.push_back("like"); }
  void socialnetLikeViewDidUnlike(SocialnetLikeView&) override { seen.push_back("unlike"); }
  void socialnetLikeViewDidFailLoadWithError(SocialnetLikeView&, const ErrorPtr& e) override {
    seen.push_back("fail");
    error = e;
  }
  // Tests read this count before an action and wait until it grows, so events already recorded for
  // the same view don't satisfy a later wait.
  size_t count(const std::string& name) const {
    return size_t(std::count(seen.begin(), seen.end(), name));
  }
};

// Counts finished loads of a plain web view. The login helper waits for 1 (the login page) and
// then 2 (the page after the form is sent).
struct PageDone : ui::WebViewDelegate {
  PageDone() : ui::WebViewDelegate({ui::WebViewCallback::DidFinishLoad}) {}
  int finishes = 0;
  void didFinishLoad(ui::WebView&) override { ++finishes; }
};

// One display, service and window for the whole program.
struct World {
  // useForXdg sends files kept under the XDG base folders during the run into this temporary
  // folder.
  flumora::testing::TempDir dir;
  // Started once, with plain http. SetUp checks it before every test, so a failed start fails each
  // test with a message.
  std::unique_ptr<flumora::testing::ServiceProcess> service;
  std::shared_ptr<gtk::GtkBackend> backend;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<ui::ViewController> root;
  World() {
    dir.useForXdg();
    // Plain http: the web engine trusts only the system's authorities.
    service = flumora::testing::ServiceProcess::start("flumora-social-service", {"--http"});
    backend = std::make_shared<gtk::GtkBackend>();
    // Installed before the window is built, so the window is created on this backend and
    // toplevelOf(*window) can find its GTK widget.
    ui::Backend::install(backend);
    window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 480));
    root = std::make_shared<ui::ViewController>("like e2e root");
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    // Waits for the GTK toplevel to be mapped before any test loads content into the window.
    waitFor([&] { return gtk_widget_get_mapped(GTK_WIDGET(backend->toplevelOf(*window))); }, 10);
  }
};

World& world() {
  // Heap-allocated and never deleted: the service, backend and window are shared by all tests, and
  // no destructor runs at exit.
  static World* w = new World();  // outlives every test
  return *w;
}

class LikeButtonE2E : public ::testing::Test {
 protected:
  // Every fixture refers to the same World; the first test to run builds it.
  World& w = world();
  std::shared_ptr<Events> events = std::make_shared<Events>();
  std::shared_ptr<SocialnetLikeView> like;

  void SetUp() override {
    ASSERT_TRUE(w.service) << "the stand-in service did not start";
    like = std::make_shared<SocialnetLikeView>(ui::Rect(0, 0, 320, 80));
    like->setSite(SocialnetLikeView::Site::forService(w.service->origin()));
    // The href ends in the test's name, so each test likes its own URL, and state the service
    // keeps for one test doesn't show up in another.
    like->setHref(Url::fromString(
        "https://flumora.example/app/" +
        std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())));
    like->setDelegate(events);
    w.root->view()->addSubview(like);
  }
  void TearDown() override {
    // Guarded because SetUp returns early on a failed ASSERT, before `like` is created.
    if (like) like->removeFromSuperview();
  }

  void loadAndWaitForRender() {
    // Waiting for the count to pass its earlier value lets a second call, as in the last test,
    // wait for a new render rather than accept the first.
    size_t before = events->count("render");
    like->load();
    ASSERT_TRUE(waitFor([&] { return events->count("render") > before; }))
        << "the button never rendered";
  }
  void press() {
    // The trailing string literal gives the script a string result, because click() itself returns
    // undefined.
    evaluate(like->webView(), "document.querySelector('.sn-like-button').click(); 'ok'");
  }

  // Logs in on the service's own login site, in a web view of its own: the
  // session cookie lands in the engine's cookie jar that every view shares.
  void logInOnTheLoginSite() {
    // Placed below the like view, at y 100.
    auto page = std::make_shared<ui::WebView>(ui::Rect(0, 100, 320, 300));
    PageDone done;
    page->setDelegate(&done);
    w.root->view()->addSubview(page);
    page->loadRequest(net::UrlRequest::withURL(w.service->origin() + "/login.php"));
    ASSERT_TRUE(waitFor([&] { return done.finishes >= 1; }));
    evaluate(*page,
             "document.getElementById('email').value = 'ann@example.com';"
             "document.getElementById('pass').value = 'demo';"
             "document.querySelector('form').submit(); 'sent'");
    // Submitting the form causes the second finished load.
    ASSERT_TRUE(waitFor([&] { return done.finishes >= 2; }));
    EXPECT_NE(evaluate(*page, "document.body.textContent").find("You are logged in as"),
              std::string::npos);
    // Cleared before `done`, a local, goes out of scope.
    page->setDelegate(nullptr);
    page->removeFromSuperview();
  }
};

TEST_F(LikeButtonE2E, WithoutALoginTheButtonRendersAndAsksForOne) {
  loadAndWaitForRender();
  // With no session cookie, the page starts with liked set to "false" and an invitation text.
  EXPECT_EQ(evaluate(like->webView(), "document.querySelector('.sn-like').dataset.liked"), "false");
  EXPECT_NE(evaluate(like->webView(), "document.querySelector('.sn-like-text').textContent")
                .find("Be the first"),
            std::string::npos);

  press();
  // With no session, the click leads to the service's login page. The view reports that as
  // requiresLogin instead of loading it, so no like and no failure follow.
  ASSERT_TRUE(waitFor([&] { return events->count("requiresLogin") > 0; }));
  EXPECT_EQ(events->count("like"), 0u);
  EXPECT_EQ(events->count("fail"), 0u) << "the login page is no redirect away";
}

TEST_F(LikeButtonE2E, APageThatLeavesTheNetworkIsReportedAndStopped) {
  loadAndWaitForRender();
  // Sends the like view's own page to a host outside the site's domains. The view refuses it and
  // reports an error whose details carry the refused URL.
  evaluate(like->webView(), "window.location.href = 'https://elsewhere.example/'; 'gone'");
  ASSERT_TRUE(waitFor([&] { return events->count("fail") > 0; }));
  ASSERT_TRUE(events->error);
  EXPECT_EQ(events->error->domain(), "SocialnetLikeViewErrorDomain");
  EXPECT_EQ(urlFromValue(events->error->details().get("NSURLErrorKey"))->absoluteString(),
            "https://elsewhere.example/");
  // The refused navigation doesn't replace the page, so the button element is still there.
  EXPECT_NE(evaluate(like->webView(), "document.querySelector('.sn-like') ? 'here' : 'gone'"),
            "gone");
}

TEST_F(LikeButtonE2E, LoggedInTheButtonLikesAndUnlikes) {
  // Logs in first, so the session cookie goes with the button's requests.
  logInOnTheLoginSite();
  loadAndWaitForRender();
  EXPECT_EQ(evaluate(like->webView(), "document.querySelector('.sn-like').dataset.liked"), "false");

  press();
  ASSERT_TRUE(waitFor([&] { return events->count("like") > 0; })) << "no like event";
  EXPECT_EQ(evaluate(like->webView(), "document.querySelector('.sn-like').dataset.liked"), "true");

  press();
  ASSERT_TRUE(waitFor([&] { return events->count("unlike") > 0; })) << "no unlike event";
  // Two presses toggle the state: like, then unlike.
  EXPECT_EQ(events->count("requiresLogin"), 0u) << "the session cookie reached the service";

  // A new load renders the state the service keeps.
  press();
  // The third press likes again, which gives the second like event. The reload must then show
  // liked="true", taken from the service.
  ASSERT_TRUE(waitFor([&] { return events->count("like") > 1; }));
  loadAndWaitForRender();
  EXPECT_EQ(evaluate(like->webView(), "document.querySelector('.sn-like').dataset.liked"), "true");
}

}  // namespace
