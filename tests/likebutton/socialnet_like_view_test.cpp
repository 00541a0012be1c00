/*
 * Tests SocialnetLikeView on the simulated backend. The simulated web engine records the HTML and
 * base URL that each load hands it, and lets a test drive navigations and load failures, so
 * template filling, the navigation policy, delegate dispatch and release timing can be checked
 * without a network. RecordingDelegate turns each callback into a string, and the fixture sets a
 * delegate and a site (page URL, domain, second domain) before every test. TemplateFolder points
 * FLUMORA_RESOURCES_DIR at a one-file template for the length of one test and puts the old value
 * back afterwards.
 */
#include "likebutton/socialnet_like_view.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "../support/comma_locale.h"
#include "platform/core/device.h"
#include "platform/sim/sim_backend.h"
#include "platform/ui/controls.h"

using namespace flumora;
using namespace flumora::likebutton;
using flumora::ui::NavigationType;
using flumora::ui::Rect;

namespace {

// `implemented` decides which optional callbacks the view may call. onLogin lets a test act from
// inside the login callback, as the release test does.
struct RecordingDelegate : SocialnetLikeViewDelegate {
  explicit RecordingDelegate(std::initializer_list<SocialnetLikeViewCallback> implemented)
      : SocialnetLikeViewDelegate(implemented) {}
  std::vector<std::string> calls;
  ErrorPtr error;
  std::function<void()> onLogin;
  void socialnetLikeViewRequiresLogin(SocialnetLikeView&) override {
    calls.push_back("requiresLogin");
    if (onLogin) onLogin();
  }
  void socialnetLikeViewDidRender(SocialnetLikeView&) override { calls.push_back("render"); }
  void socialnetLikeViewDidFailLoadWithError(SocialnetLikeView&, const ErrorPtr& e) override {
    // Records the code with the name, so cases can expect "fail 0", the code of a refused
    // navigation.
    calls.push_back("fail " + std::to_string(e->code()));
    error = e;
  }
  void socialnetLikeViewDidLike(SocialnetLikeView&) override { calls.push_back("like"); }
  void socialnetLikeViewDidUnlike(SocialnetLikeView&) override { calls.push_back("unlike"); }
};

// Lists every optional callback. requiresLogin is not among them and is called regardless.
constexpr std::initializer_list<SocialnetLikeViewCallback> kAll = {
    SocialnetLikeViewCallback::DidRender, SocialnetLikeViewCallback::DidFailLoadWithError,
    SocialnetLikeViewCallback::DidLike, SocialnetLikeViewCallback::DidUnlike};

// A resources folder holding only the given template, for one test.
struct TemplateFolder {
  std::string dir;
  std::string previous;
  bool hadPrevious = false;
  // Makes a fresh temporary folder and writes the template there as SocialnetLikeView.html. It
  // saves any earlier FLUMORA_RESOURCES_DIR so the destructor can restore it rather than just
  // unset it.
  explicit TemplateFolder(const std::string& text) {
    char* d = g_dir_make_tmp("like-template-XXXXXX", nullptr);
    dir = d;
    g_free(d);
    std::ofstream(dir + "/SocialnetLikeView.html") << text;
    if (const char* p = std::getenv("FLUMORA_RESOURCES_DIR")) {
      previous = p;
      hadPrevious = true;
    }
    setenv("FLUMORA_RESOURCES_DIR", dir.c_str(), 1);
  }
  ~TemplateFolder() {
    if (hadPrevious)
      setenv("FLUMORA_RESOURCES_DIR", previous.c_str(), 1);
    else
      unsetenv("FLUMORA_RESOURCES_DIR");
    // Runs after the variable is restored, so later loads never point at a deleted folder.
    std::filesystem::remove_all(dir);
  }
};

class SocialnetLikeViewTest : public ::testing::Test {
 protected:
  sim::Environment env;
  std::shared_ptr<SocialnetLikeView> view =
      std::make_shared<SocialnetLikeView>(Rect(10, 20, 300, 80));
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>(kAll);

  SocialnetLikeViewTest() {
    view->setDelegate(delegate);
    // The page URL becomes the base URL of each load. NavigationPolicy relies on both the domain
    // and the second domain.
    view->setSite(
        {"https://www.example.com/SocialnetLikeView.html", "example.com", "cdn-example.net"});
  }
  sim::SimWebEngine& engine() { return *sim::SimWebEngine::of(view->webView()); }
};

TEST_F(SocialnetLikeViewTest, PageTakesTheNineValuesInOrder) {
  // The nine placeholders take, in order: language, href, layout, width, showFaces, action, color
  // scheme, font and height. %@ prints a string, %f prints a number with six decimals, and %%
  // prints a single %.
  TemplateFolder folder("%@|%@|%@|%f|%@|%@|%@|%@|%f|100%%");
  // "de-AT" reaches the page as "de_AT": the first preferred language, with the hyphen replaced by
  // an underscore.
  Device::shared().setPreferredLanguages(Array{"de-AT", "en"});
  // The quotes and & in the href come out HTML-escaped, as &#39; and &amp;.
  view->setHref(Url::fromString("https://flumora.example/page?a=1&b='2'"));
  view->setLayout("button_count");
  view->setShowFaces(false);
  view->setAction("recommend");
  view->setFont("verdana");
  // Set to "dark", but the page receives "light", and colorScheme() reads "light" after the load.
  view->setColorScheme("dark");
  // ref is not one of the nine values, so it doesn't appear in the output.
  view->setRef("never-in-the-page");
  view->load();
  env.runPending();

  EXPECT_EQ(
      engine().lastHTML(),
      "de_AT|https://flumora.example/page?a=1&amp;b=&#39;2&#39;|button_count|300.000000|false|"
      "recommend|light|verdana|80.000000|100%");
  EXPECT_EQ(view->colorScheme(), "light") << "the property follows the page";
  EXPECT_EQ(engine().lastBaseURL(), "https://www.example.com/SocialnetLikeView.html");

  // The size is the frame's at the time of load: a resize reaches the web
  // view but not the page until the next load.
  view->setShowFaces(true);
  view->setFrame(Rect(0, 0, 200, 50));
  EXPECT_EQ(view->webView().frame(), Rect(0, 0, 200, 50));
  // The last HTML still holds "|false|": setShowFaces and setFrame don't reload by themselves.
  EXPECT_NE(engine().lastHTML().find("|false|"), std::string::npos);
  view->load();
  EXPECT_EQ(engine().lastHTML(),
            "de_AT|https://flumora.example/page?a=1&amp;b=&#39;2&#39;|button_count|"
            "200.000000|true|recommend|light|verdana|50.000000|100%");
  // Device::shared() outlives the test, so the languages are reset from the environment.
  Device::shared().setPreferredLanguages(Device::preferredLanguagesFromEnvironment());
}

TEST(SocialnetLikeViewTemplate, NumbersGoInWithAPointWhateverTheLanguage) {
  // The page reads "320.5"; under a desktop language that writes "320,5" the
  // numbers put in, and the numbers read from texts, must not change.
  using Arg = SocialnetLikeView::PageArgument;
  // Each argument is a string or a number. For numeric placeholders, string arguments ("12.5",
  // "7.75") are read as numbers. For %@, number arguments print in their shortest form ("0.25",
  // "-2").
  const std::vector<Arg> args{{std::nullopt, 320.5}, {std::nullopt, 0.25}, {std::string("12.5")},
                              {std::nullopt, 1.5},   {std::nullopt, -2},   {std::string("7.75")}};
  for (bool comma : {false, true}) {
    SCOPED_TRACE(comma ? "decimal comma" : "C locale");
    std::optional<flumora::testing::CommaLocale> language;
    if (comma) {
      language.emplace();
      ASSERT_TRUE(language->active()) << flumora::testing::kCommaLocale << " is not installed";
    }
    // Worked through: %.1f of "12.5" gives 12.5; %.3e of 1.5 gives 1.500e+00; %+08.2f of "7.75"
    // gives a sign and zero padding to width 8, which is +0007.75.
    EXPECT_EQ(SocialnetLikeView::formatTemplate("%f|%@|%.1f|%.3e|%g|%+08.2f", args),
              "320.500000|0.25|12.5|1.500e+00|-2|+0007.75");
  }
}

TEST_F(SocialnetLikeViewTest, TheShippedTemplateLoadsTheButtonScript) {
  view->setHref(Url::fromString("https://flumora.example/"));
  view->load();
  const std::string& html = engine().lastHTML();
  // With no template folder set, the shipped template loads the script by a path relative to the
  // base URL, with a locale parameter.
  EXPECT_NE(html.find("src=\"/plugins/like.js?locale="), std::string::npos);
  EXPECT_NE(html.find("data-href=\"https://flumora.example/\""), std::string::npos);
  EXPECT_NE(html.find("data-width=\"300.000000\""), std::string::npos);
  EXPECT_NE(html.find("data-colorscheme=\"light\""), std::string::npos);
  EXPECT_EQ(html.find("%@"), std::string::npos) << "every value placed";
}

TEST_F(SocialnetLikeViewTest, InitialStateAndScrolling) {
  // A view that is never loaded shows the defaults and has started no requests.
  auto fresh = std::make_shared<SocialnetLikeView>(Rect(0, 0, 100, 40));
  EXPECT_FALSE(fresh->href());
  EXPECT_EQ(fresh->layout(), "standard");
  EXPECT_TRUE(fresh->showFaces());
  EXPECT_EQ(fresh->action(), "like");
  EXPECT_EQ(fresh->font(), "arial");
  EXPECT_EQ(fresh->colorScheme(), "light");
  EXPECT_EQ(fresh->ref(), "");
  EXPECT_TRUE(sim::SimWebEngine::of(fresh->webView())->startedRequests().empty())
      << "nothing loaded yet";
  // The inner web view neither scrolls nor bounces, is transparent, and fills the like view's
  // bounds.
  EXPECT_FALSE(fresh->webView().scrollView().isScrollEnabled());
  EXPECT_FALSE(fresh->webView().scrollView().bounces());
  EXPECT_FALSE(fresh->webView().isOpaque());
  EXPECT_EQ(fresh->webView().frame(), fresh->bounds());
}

// A host is inside a domain when it equals the domain or ends in "." plus the domain.
// "evilexample.com" shares the suffix but not at a label boundary. An empty host or an empty
// domain gives false.
TEST(SocialnetLikeViewHosts, DomainTestNeedsAWholeLabel) {
  struct Case {
    const char* host;
    bool inside;
  } cases[] = {
      {"example.com", true},
      {"www.example.com", true},
      {"a.b.example.com", true},
      {"evilexample.com", false},
      {"example.com.evil.net", false},
      {"xample.com", false},
      {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SocialnetLikeView::hostIsInDomain(c.host, "example.com"), c.inside) << c.host;
  EXPECT_FALSE(SocialnetLikeView::hostIsInDomain("example.com", ""))
      << "an unset domain admits nothing";
}

// navigate returns whether the engine may load the URL. file: and about: load. The lower-case
// "event:" scheme is turned into callbacks and never loaded, and an unknown event is dropped.
// Hosts in either domain load, except login.php, which becomes requiresLogin. Everything else is
// refused with fail 0, including login.php on a foreign host and upper-case "EVENT:".
TEST_F(SocialnetLikeViewTest, NavigationPolicy) {
  struct Case {
    std::string url;
    bool loads;
    std::vector<std::string> calls;
  } cases[] = {
      {"file:///SocialnetLikeView.html", true, {}},
      {"about:blank", true, {}},
      {"event:like.create", false, {"like"}},
      {"event:like.remove", false, {"unlike"}},
      {"event:widget.render", false, {"render"}},
      {"event:comment.create", false, {}},
      {"https://example.com/plugins/like.js", true, {}},
      {"https://www.example.com/x", true, {}},
      {"https://static.cdn-example.net/y.js", true, {}},
      {"https://example.com/login.php", false, {"requiresLogin"}},
      {"https://static.cdn-example.net/a/login.php?next=1", false, {"requiresLogin"}},
      {"https://elsewhere.org/login.php", false, {"fail 0"}},
      {"https://evilexample.com/", false, {"fail 0"}},
      {"https://example.com.evil.net/", false, {"fail 0"}},
      {"mailto:someone@example.com", false, {"fail 0"}},
      {"EVENT:like.create", false, {"fail 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // Cleared for each case, so every case's calls and error are judged alone.
    delegate->calls.clear();
    delegate->error.reset();
    EXPECT_EQ(engine().navigate(c.url, NavigationType::LinkClicked), c.loads);
    EXPECT_EQ(delegate->calls, c.calls);
    // Only refused cases set an error. Its description and the URL under NSURLErrorKey are
    // checked.
    if (delegate->error) {
      EXPECT_EQ(delegate->error->domain(), "SocialnetLikeViewErrorDomain");
      EXPECT_EQ(delegate->error->localizedDescription(),
                "SocialnetLikeView was redirected to a non-Socialnet URL.");
      auto refused = urlFromValue(delegate->error->details().get("NSURLErrorKey"));
      ASSERT_TRUE(refused);
      EXPECT_EQ(refused->absoluteString(), c.url);
    }
  }
}

// A delegate that declares no callbacks gets none of the optional ones: no event, no refusal and
// no load failure. requiresLogin still reaches it.
TEST_F(SocialnetLikeViewTest, OptionalCallbacksAreAskedFirstAndLoadErrorsPassUnchanged) {
  auto minimal =
      std::make_shared<RecordingDelegate>(std::initializer_list<SocialnetLikeViewCallback>{});
  view->setDelegate(minimal);
  for (const char* url :
       {"event:like.create", "event:like.remove", "event:widget.render", "https://evil.net/"})
    engine().navigate(url);
  // The engine's load error is passed on as the same ErrorPtr, not a wrapped one.
  engine().failLoad(Error::make("NSURLErrorDomain", -1009, "offline"));
  EXPECT_TRUE(minimal->calls.empty());
  engine().navigate("https://example.com/login.php");
  EXPECT_EQ(minimal->calls, std::vector<std::string>{"requiresLogin"}) << "required: never asked";

  view->setDelegate(delegate);
  auto offline = Error::make("NSURLErrorDomain", -1009, "offline");
  engine().failLoad(offline);
  EXPECT_EQ(delegate->error, offline);

  // An empty weak pointer: with no delegate, the login navigation is still not loaded.
  view->setDelegate(std::weak_ptr<SocialnetLikeViewDelegate>());
  EXPECT_FALSE(engine().navigate("https://example.com/login.php")) << "no delegate: dropped";
}

TEST_F(SocialnetLikeViewTest, WebViewIsReleasedOnALaterPass) {
  // A weak reference that shows when the web view is actually destroyed.
  std::weak_ptr<ui::View> web = view->webView().shared_from_this();
  // The owner lets go of the view from inside the web view's own callback.
  delegate->onLogin = [&] { view.reset(); };
  auto* e = &engine();
  EXPECT_FALSE(e->navigate("https://example.com/login.php"));
  EXPECT_FALSE(view);
  // The web view stays alive until the callback has returned, and is freed by the next runPending.
  EXPECT_FALSE(web.expired()) << "still in use by the callback that is returning";
  env.runPending();
  EXPECT_TRUE(web.expired());
}

}  // namespace
