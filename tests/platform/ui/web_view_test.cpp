#include "platform/ui/web_view.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_backend.h"

using namespace flumora;
using namespace flumora::ui;
using flumora::sim::SimWebEngine;

namespace {

using Log = std::vector<std::string>;

struct Recorder : WebViewDelegate {
  Recorder()
      : WebViewDelegate({WebViewCallback::ShouldStartLoad, WebViewCallback::DidStartLoad,
                         WebViewCallback::DidFinishLoad, WebViewCallback::DidFailLoad}) {}
  bool shouldStartLoad(WebView&, const WebRequest& r, NavigationType t) override {
    log.push_back("should " + r.url + " " + std::to_string(int(t)));
    lastRequest = r;
    return r.scheme() != "event";
  }
  void didStartLoad(WebView& w) override { log.push_back("start " + w.request().url); }
  void didFinishLoad(WebView&) override { log.push_back("finish"); }
  void didFailLoad(WebView&, ErrorPtr e) override {
    log.push_back("fail " + e->domain() + " " + std::to_string(e->code()));
  }
  Log log;
  WebRequest lastRequest;
};

struct WebViewTest : ::testing::Test {
  sim::Environment env;
  Recorder d;
  std::shared_ptr<WebView> web = std::make_shared<WebView>(Rect(0, 0, 320, 400));
  SimWebEngine* engine = nullptr;
  void SetUp() override {
    web->setDelegate(&d);
    engine = SimWebEngine::of(*web);
    ASSERT_NE(engine, nullptr);
  }
};

TEST_F(WebViewTest, LoadAsksStartsOnALaterPassAndFinishes) {
  WebRequest r = WebRequest::withURL("http://content.test/news.html");
  r.cachePolicy = 1;
  r.setHeader("User-Agent", "Flumora test");
  web->loadRequest(r);
  EXPECT_EQ(d.log, Log{"should http://content.test/news.html 5"});
  EXPECT_EQ(d.lastRequest.header("user-agent"), "Flumora test");
  EXPECT_TRUE(web->isLoading());
  env.runPending();
  engine->finishLoad();
  EXPECT_EQ(d.log, (Log{"should http://content.test/news.html 5",
                        "start http://content.test/news.html", "finish"}));
  EXPECT_FALSE(web->isLoading());
  EXPECT_EQ(web->request().cachePolicy, 1);
}

TEST_F(WebViewTest, PageNavigationsCarryTheirTypeAndRefusalsLoadNothing) {
  web->loadHTMLString("<a href='x'>x</a>", "file:///SocialnetLikeView.html");
  engine->finishLoad();
  EXPECT_EQ(engine->lastBaseURL(), "file:///SocialnetLikeView.html");
  d.log.clear();
  EXPECT_FALSE(engine->navigate("event:widget.render", NavigationType::Other));
  EXPECT_EQ(d.log, Log{"should event:widget.render 5"});
  EXPECT_FALSE(web->isLoading());
  EXPECT_TRUE(engine->navigate("http://a.test/next", NavigationType::LinkClicked,
                               {{"Referer", "file:///x"}}));
  EXPECT_EQ(d.lastRequest.header("Referer"), "file:///x");
  engine->finishLoad();
  EXPECT_TRUE(web->canGoBack());
  d.log.clear();
  web->goBack();
  env.runPending();
  EXPECT_EQ(d.log, (Log{"should file:///SocialnetLikeView.html 2",
                        "start file:///SocialnetLikeView.html"}));
  engine->finishLoad();
  EXPECT_TRUE(web->canGoForward());
  EXPECT_FALSE(web->canGoBack());
  d.log.clear();
  web->goBack();  // nothing to go back to
  web->reload();
  EXPECT_EQ(d.log, Log{"should file:///SocialnetLikeView.html 3"});
}

TEST_F(WebViewTest, RefusedRedirectAndStopReportTheEnginesErrors) {
  web->loadRequest(WebRequest::withURL("http://social.test/dialog"));
  env.runPending();
  EXPECT_FALSE(engine->redirect("event:like.create"));
  web->loadRequest(WebRequest::withURL("http://social.test/dialog"));
  env.runPending();
  web->stopLoading();
  EXPECT_EQ(std::vector<std::string>(d.log.end() - 1, d.log.end()),
            Log{"fail NSURLErrorDomain -999"});
  EXPECT_NE(std::find(d.log.begin(), d.log.end(), "fail WebKitErrorDomain 102"), d.log.end());
  EXPECT_FALSE(web->isLoading());
}

TEST_F(WebViewTest, ScriptsAnswerLaterInOrderAndNotAfterTheViewIsGone) {
  engine->setScriptHandler(
      [](const std::string& s) { return s == "document.title" ? "Title" : ""; });
  Log answers;
  web->evaluateScript("document.title", [&](std::string r) { answers.push_back("1:" + r); });
  web->evaluateScript("window.x = 1", [&](std::string r) { answers.push_back("2:" + r); });
  EXPECT_TRUE(answers.empty());
  env.runPending();
  EXPECT_EQ(answers, (Log{"1:Title", "2:"}));
  EXPECT_EQ(engine->evaluatedScripts().size(), 2u);
  web->evaluateScript("late", [&](std::string) { answers.push_back("late"); });
  web.reset();
  env.runPending();
  EXPECT_EQ(answers.size(), 2u);
}

TEST_F(WebViewTest, DelegateWithoutTheOptionalCallbacksIsNotAskedAndSettingsReachTheEngine) {
  WebViewDelegate silent;
  web->setDelegate(&silent);
  web->loadRequest(WebRequest::withURL("http://a.test/"));
  env.runPending();
  engine->finishLoad();
  EXPECT_TRUE(d.log.empty());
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
  web->setFrame(Rect(0, 0, 100, 100));
  EXPECT_EQ(web->scrollView().frame(), Rect(0, 0, 100, 100));
}

}  // namespace
