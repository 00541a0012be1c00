/*
 * Tests a web view against the simulated web engine: a recording delegate logs each callback as a
 * string, and each test drives the engine by hand (finishing loads, navigating, redirecting), runs
 * pending passes with env.runPending, and then checks the order and content of the log. A "should"
 * line ends with the navigation type as its enum's integer. The fixture sets the delegate and then
 * takes the engine from the view, asserting that one exists.
 */
#include "platform/ui/web_view.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_backend.h"

using namespace flumora;
using namespace flumora::ui;
using flumora::sim::SimWebEngine;

namespace {

using Log = std::vector<std::string>;

struct Recorder : WebViewDelegate {
  // The list names the optional callbacks this delegate implements; the test with a silent
  // delegate relies on a delegate that lists none not being asked.
  Recorder()
      : WebViewDelegate({WebViewCallback::ShouldStartLoad, WebViewCallback::DidStartLoad,
                         WebViewCallback::DidFinishLoad, WebViewCallback::DidFailLoad}) {}
  // Every navigation is recorded with its action; the answer refuses any URL whose scheme is event
  // and allows a request with no parsed URL.
  bool shouldStartLoad(WebView&, const net::UrlRequest& r, const NavigationAction& a) override {
    NavigationType t = a.type;
    actions.push_back(a);
    log.push_back("should " + r.urlString() + " " + std::to_string(int(t)));
    lastRequest = r;
    return !r.url() || r.url()->scheme() != "event";
  }
  void didStartLoad(WebView& w) override { log.push_back("start " + w.request().urlString()); }
  void didFinishLoad(WebView&) override { log.push_back("finish"); }
  void didFailLoad(WebView&, ErrorPtr e) override {
    log.push_back("fail " + e->domain() + " " + std::to_string(e->code()));
  }
  Log log;
  net::UrlRequest lastRequest;
  std::vector<NavigationAction> actions;
};

struct WebViewTest : ::testing::Test {
  sim::Environment env;
  Recorder d;
  std::shared_ptr<WebView> web = std::make_shared<WebView>(Rect(0, 0, 320, 400));
  SimWebEngine* engine = nullptr;
  void SetUp() override {
    web->setDelegate(&d);
    // ASSERT in SetUp ends the test before its body when the view has no simulated engine.
    engine = SimWebEngine::of(*web);
    ASSERT_NE(engine, nullptr);
  }
};

TEST_F(WebViewTest, LoadAsksStartsOnALaterPassAndFinishes) {
  net::UrlRequest r = net::UrlRequest::withURL("http://content.test/news.html");
  r.setCachePolicy(net::CachePolicy::ReloadIgnoringLocalCacheData);
  r.setValueForHttpHeaderField(std::string_view("Flumora test"), "User-Agent");
  // The delegate is asked inside loadRequest, so the log holds the request before any pass runs;
  // the header set under User-Agent reads back under user-agent, so the lookup ignores case.
  web->loadRequest(r);
  EXPECT_EQ(d.log, Log{"should http://content.test/news.html 5"});
  EXPECT_EQ(d.lastRequest.valueForHttpHeaderField("user-agent"), "Flumora test");
  EXPECT_TRUE(web->isLoading());
  // The start callback comes only on this pass, and finish only once the engine is told the load
  // is done.
  env.runPending();
  engine->finishLoad();
  EXPECT_EQ(d.log, (Log{"should http://content.test/news.html 5",
                        "start http://content.test/news.html", "finish"}));
  EXPECT_FALSE(web->isLoading());
  // The view's request still carries the policy set above, which the test expects to read as 1.
  EXPECT_EQ(int(web->request().cachePolicy()), 1);
}

TEST_F(WebViewTest, PageNavigationsCarryTheirTypeAndRefusalsLoadNothing) {
  // The engine keeps the base URL, and later history entries name it.
  web->loadHTMLString("<a href='x'>x</a>", "file:///SocialnetLikeView.html");
  engine->finishLoad();
  EXPECT_EQ(engine->lastBaseURL(), "file:///SocialnetLikeView.html");
  d.log.clear();
  // A refused navigation returns false, is logged with 5, the value of the Other type passed here,
  // and starts no load.
  EXPECT_FALSE(engine->navigate("event:widget.render", NavigationType::Other));
  EXPECT_EQ(d.log, Log{"should event:widget.render 5"});
  EXPECT_FALSE(web->isLoading());
  // An allowed navigation returns true, and its extra headers reach the request the delegate sees.
  EXPECT_TRUE(engine->navigate("http://a.test/next", NavigationType::LinkClicked,
                               {{"Referer", "file:///x"}}));
  EXPECT_EQ(d.lastRequest.valueForHttpHeaderField("Referer"), "file:///x");
  engine->finishLoad();
  EXPECT_TRUE(web->canGoBack());
  d.log.clear();
  // Going back asks the delegate with type 2 and starts on the next pass, as a fresh load does.
  web->goBack();
  env.runPending();
  EXPECT_EQ(d.log, (Log{"should file:///SocialnetLikeView.html 2",
                        "start file:///SocialnetLikeView.html"}));
  engine->finishLoad();
  EXPECT_TRUE(web->canGoForward());
  EXPECT_FALSE(web->canGoBack());
  d.log.clear();
  // With no history behind, goBack adds nothing to the log; reload asks at once with type 3, which
  // makes the single entry.
  web->goBack();  // nothing to go back to
  web->reload();
  EXPECT_EQ(d.log, Log{"should file:///SocialnetLikeView.html 3"});
}

TEST_F(WebViewTest, RefusedRedirectAndStopReportTheEnginesErrors) {
  web->loadRequest(net::UrlRequest::withURL("http://social.test/dialog"));
  env.runPending();
  // A redirect the delegate refuses returns false, and its failure reaches didFailLoad.
  EXPECT_FALSE(engine->redirect("event:like.create"));
  web->loadRequest(net::UrlRequest::withURL("http://social.test/dialog"));
  env.runPending();
  // Stopping a started load reports a failure as the last log entry, so only that entry is
  // compared; the refused redirect's error is searched for anywhere in the log.
  web->stopLoading();
  EXPECT_EQ(std::vector<std::string>(d.log.end() - 1, d.log.end()),
            Log{"fail NSURLErrorDomain -999"});
  EXPECT_NE(std::find(d.log.begin(), d.log.end(), "fail WebKitErrorDomain 102"), d.log.end());
  EXPECT_FALSE(web->isLoading());
}

TEST_F(WebViewTest, ScriptsAnswerLaterInOrderAndNotAfterTheViewIsGone) {
  // The handler answers Title for document.title and the empty string for every other script.
  engine->setScriptHandler(
      [](const std::string& s) { return s == "document.title" ? "Title" : ""; });
  Log answers;
  web->evaluateScript("document.title", [&](std::string r) { answers.push_back("1:" + r); });
  web->evaluateScript("window.x = 1", [&](std::string r) { answers.push_back("2:" + r); });
  // No answer arrives inside evaluateScript; the next pass delivers them in call order, with the
  // second answer empty.
  EXPECT_TRUE(answers.empty());
  env.runPending();
  EXPECT_EQ(answers, (Log{"1:Title", "2:"}));
  EXPECT_EQ(engine->evaluatedScripts().size(), 2u);
  web->evaluateScript("late", [&](std::string) { answers.push_back("late"); });
  // Destroying the view before the pass drops the pending answer, so the count stays at 2.
  web.reset();
  env.runPending();
  EXPECT_EQ(answers.size(), 2u);
}

TEST_F(WebViewTest, DelegateWithoutTheOptionalCallbacksIsNotAskedAndSettingsReachTheEngine) {
  // This delegate lists no callbacks; with it in place, the recorder is no longer the delegate and
  // hears nothing of a full load.
  WebViewDelegate silent;
  web->setDelegate(&silent);
  web->loadRequest(net::UrlRequest::withURL("http://a.test/"));
  env.runPending();
  engine->finishLoad();
  EXPECT_TRUE(d.log.empty());
  // Each setter below is checked on the engine's settings, and the scroll setting goes through the
  // view's scroll area.
  web->setScalesPageToFit(true);
  web->setDataDetectorTypes(DataDetectorAll);
  web->setAllowsInlineMediaPlayback(true);
  web->setMediaPlaybackRequiresUserAction(false);
  web->scrollView().setScrollEnabled(false);
  const auto& s = engine->settings();
  EXPECT_TRUE(s.scalesPageToFit);
  EXPECT_EQ(s.dataDetectorTypes, DataDetectorAll);
  EXPECT_TRUE(s.allowsInlineMediaPlayback);
  EXPECT_FALSE(s.mediaPlaybackRequiresUserAction);
  EXPECT_FALSE(s.scrollEnabled);
  // The scroll area is the first subview and follows the web view's size.
  EXPECT_EQ(web->subviews().front().get(), &web->scrollView());
  // Resizing the web view gives its scroll area the same frame.
  web->setFrame(Rect(0, 0, 100, 100));
  EXPECT_EQ(web->scrollView().frame(), Rect(0, 0, 100, 100));
}

}  // namespace

namespace {

TEST_F(WebViewTest, NavigationsSayWhetherAUserLedToThemAndRedirectsKeepIt) {
  // This load is the first recorded action and is logged as type 5, like the scripted navigation
  // after it.
  web->loadHTMLString("<a href='x'>x</a>", "http://ads.test/");
  engine->finishLoad();
  engine->navigate("http://ads.test/by-script", NavigationType::Other);
  engine->finishLoad();
  // The click is the third action: LinkClicked reads as 0, and the gesture is recorded.
  engine->navigate("http://ads.test/click", NavigationType::LinkClicked, {}, /*userGesture=*/true);
  // Redirecting the click's load before it finishes adds a fourth action that keeps the gesture
  // and gains the redirect flag, but has type 5 rather than the click's 0.
  engine->redirect("http://store.test/app");
  ASSERT_EQ(d.actions.size(), 4u);
  // Renders an action as its type number, with gesture and redirect appended when set, for example
  // 5 gesture redirect.
  auto flags = [](const NavigationAction& a) {
    return std::to_string(int(a.type)) + (a.userGesture ? " gesture" : "") +
           (a.isRedirect ? " redirect" : "");
  };
  EXPECT_EQ(flags(d.actions[0]), "5");
  EXPECT_EQ(flags(d.actions[1]), "5");
  EXPECT_EQ(flags(d.actions[2]), "0 gesture");
  EXPECT_EQ(flags(d.actions[3]), "5 gesture redirect");
}

}  // namespace
