/*
 * Checks the web dialog and its login variant inside a simulated environment that supplies the
 * window, the clock and a scripted web engine. Each test builds a dialog, shows it, and drives
 * page events through SimWebEngine: navigate asks the dialog whether a URL may load, and
 * finishLoad or failLoad end a load. Recording delegates keep each callback as a string in call
 * order, so whole sequences can be compared. Device::shared() holds the idiom and status bar
 * orientation for the whole process; tests set them before showing a dialog, and some reset them
 * afterwards.
 */
#include "social/sn_dialog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "platform/sim/sim_backend.h"
#include "platform/ui/application.h"
#include "social/sn_contract.h"
#include "social/sn_login_dialog.h"

using namespace flumora;
using namespace flumora::social;
using flumora::ui::NavigationType;
using flumora::ui::Rect;

namespace {

// Writes down every call, in order.
struct RecordingDialogDelegate : SNDialogDelegate {
  // Registers all six callbacks it overrides. opensLinks is the answer given to
  // dialogShouldOpenURLInExternalBrowser, so a test can make tapped links open outside or be
  // dropped.
  explicit RecordingDialogDelegate(bool opensLinks = true)
      : SNDialogDelegate({SNDialogCallback::CompleteWithUrl,
                          SNDialogCallback::DidNotCompleteWithUrl, SNDialogCallback::DidComplete,
                          SNDialogCallback::DidNotComplete, SNDialogCallback::DidFailWithError,
                          SNDialogCallback::ShouldOpenURLInExternalBrowser}),
        opensLinks(opensLinks) {}
  bool opensLinks;
  std::vector<std::string> calls;
  // Keeps the last reported error so tests can inspect its details.
  ErrorPtr error;

  void dialogCompleteWithUrl(const std::string& url) override {
    calls.push_back("completeWithUrl " + url);
  }
  void dialogDidNotCompleteWithUrl(const std::optional<std::string>& url) override {
    calls.push_back("notCompleteWithUrl " + url.value_or("(none)"));
  }
  void dialogDidComplete(SNDialog&) override { calls.push_back("didComplete"); }
  void dialogDidNotComplete(SNDialog&) override { calls.push_back("didNotComplete"); }
  void dialogDidFailWithError(SNDialog&, const ErrorPtr& e) override {
    calls.push_back("fail " + e->domain() + " " + std::to_string(e->code()));
    error = e;
  }
  bool dialogShouldOpenURLInExternalBrowser(SNDialog&, const std::string& url) override {
    calls.push_back("shouldOpen " + url);
    return opensLinks;
  }
};

// Records "login" with the token and expiry, or "notLogin" marked as cancelled or failed.
struct RecordingLoginDelegate : SNLoginDialogDelegate {
  std::vector<std::string> calls;
  std::string token;
  // Stays empty when the redirect carries no expires_in.
  std::optional<double> expiry;
  bool loggedIn = false;
  void snDialogLogin(const std::string& t, std::optional<double> e) override {
    calls.push_back("login");
    token = t;
    expiry = e;
    loggedIn = true;
  }
  void snDialogNotLogin(bool cancelled) override {
    calls.push_back(cancelled ? "notLogin cancelled" : "notLogin failed");
  }
};

constexpr const char* kDialogBase = "https://sn.example/dialog/feed";

class SNDialogTest : public ::testing::Test {
 protected:
  sim::Environment env;

  // Runs pending work after show() so the first page request has started before the test looks at
  // the engine.
  std::shared_ptr<SNDialog> showDialog(std::shared_ptr<SNDialogDelegate> delegate,
                                       Dictionary params = {{"display", "touch"}}) {
    auto d = SNDialog::initWithURL(kDialogBase, std::move(params), delegate);
    d->show();
    env.runPending();
    return d;
  }
  // Reaches the simulated engine behind the dialog's web view, which lets tests navigate, finish
  // or fail loads and read the scripts it ran.
  static sim::SimWebEngine& engine(const SNDialog& d) {
    return *sim::SimWebEngine::of(d.webView());
  }
  // True while the dialog is still a direct subview of the window; dismissal removes it once its
  // fade ends.
  bool onScreen(const SNDialog& d) { return d.superview() == &env.window(); }
};

TEST_F(SNDialogTest, ShowLaysOutThePartsInsideTheFrameOverTheKeyWindow) {
  auto delegate = std::make_shared<RecordingDialogDelegate>();
  auto d = showDialog(delegate);
  env.advance(1);  // the appear animation scales the frame until it ends

  EXPECT_EQ(d->frame(), Rect(10, 10, 300, 460));
  // With only display=touch, the loading URL is the base plus "?display=touch", and it is also the
  // first request the engine received.
  EXPECT_EQ(d->loadingURL(), std::string(kDialogBase) + "?display=touch");
  EXPECT_EQ(engine(*d).startedRequests().at(0).urlString(), *d->loadingURL());

  // Title height 17 in the simulated font metrics, the icon 16 by 16.
  double labelH = d->titleLabel().frame().height();
  // The label's height is the font's line height of 17 plus 8 points of padding, so labelH is 25.
  EXPECT_EQ(labelH, 17 + 8);
  // The title starts at x 42, and its width leaves room for the icon and the close cross: 278 -
  // (17 + 16 + 16) = 229.
  EXPECT_EQ(d->titleLabel().frame(), Rect(42, 10, 278 - (17 + 16 + 16), labelH));
  // The icon is centred on the bar. With labelH 25, y = 10 + floor(12.5 - 8) = 14.
  EXPECT_EQ(d->iconView().frame(), Rect(18, 10 + std::floor(labelH / 2 - 8), 16, 16));
  // The close button's target is 44 points around the cross in the bar's corner.
  EXPECT_EQ(d->closeButton().frame(),
            Rect(300 - 10 - labelH / 2 - 22, 10 + labelH / 2 - 22, 44, 44));
  EXPECT_EQ(d->closeButton().center(), (ui::Point{300 - 10 - labelH / 2, 10 + labelH / 2}));
  EXPECT_EQ(d->subviews().back().get(), &d->closeButton()) << "over the page's corner";
  // The page sits one point in from the left, right under the title bar. Its height drops the bar,
  // a 1-point line and 20 points below: 460 - 46 = 414.
  EXPECT_EQ(d->webView().frame(), Rect(11, 10 + labelH, 278, 460 - (labelH + 1 + 20)));
  EXPECT_EQ(d->spinner().center(), d->webView().center());
  // The spinner turns while the first page loads.
  EXPECT_TRUE(d->spinner().isAnimating());
  EXPECT_EQ(d->title(), "Connect to Socialnet");

  // The backdrop covers the window and the dialog sits above it.
  const auto& layers = env.window().subviews();
  // The window must hold at least the backdrop and the dialog, in that order at the top of its
  // subviews.
  ASSERT_GE(layers.size(), 2u);
  EXPECT_EQ(layers.back().get(), d.get());
  EXPECT_EQ(layers[layers.size() - 2].get(), &d->modalBackgroundView());
  EXPECT_EQ(d->modalBackgroundView().frame(), env.window().frame());
}

TEST_F(SNDialogTest, SizeFollowsTabletScaleAndLandscape) {
  struct Case {
    ui::Size window;
    InterfaceIdiom idiom;
    InterfaceOrientation orientation;
    Rect expected;
  } cases[] = {
      // 0.6 of 768 by 1024, less the margins; centred.
      {{768, 1024},
       InterfaceIdiom::Tablet,
       InterfaceOrientation::Portrait,
       Rect(384 - 220, 512 - 297, 440, 594)},
      // A landscape window: the width and height trade places.
      {{480, 320},
       InterfaceIdiom::Phone,
       InterfaceOrientation::LandscapeRight,
       Rect(10, 10, 460, 300)},
  };
  // Each case has its own window size. The idiom is reset to Phone at the end of the loop because
  // Device::shared() outlives the case.
  for (const Case& c : cases) {
    sim::Environment local(c.window);
    Device::shared().setIdiom(c.idiom);
    Device::shared().setStatusBarOrientation(c.orientation);
    auto d = SNDialog::initWithURL(kDialogBase, {}, {});
    d->show();
    local.advance(1);
    EXPECT_EQ(d->frame(), c.expected);
    EXPECT_EQ(d->orientation(), c.orientation);
    // The title font is 18 points on tablets and 14 otherwise.
    EXPECT_EQ(d->titleLabel().font().size, c.idiom == InterfaceIdiom::Tablet ? 18 : 14);
    Device::shared().setIdiom(InterfaceIdiom::Phone);
  }
}

TEST_F(SNDialogTest, AppearsWithThreeStepBounce) {
  auto d = showDialog(nullptr);
  // The model transform already holds the first step's target of 1.1, while the presentation layer
  // still starts from 0.001.
  EXPECT_NEAR(d->presentation().transform.a, 0.001, 1e-9);
  EXPECT_NEAR(d->transform().a, 1.1, 1e-9);
  // After the first 0.2-second step the target becomes 0.9, then identity after 0.15, and the
  // animation ends after another 0.15.
  env.advance(0.2);
  EXPECT_NEAR(d->transform().a, 0.9, 1e-9);
  env.advance(0.15);
  EXPECT_TRUE(d->transform().isIdentity());
  env.advance(0.15);
  EXPECT_FALSE(d->isAnimating());
  EXPECT_TRUE(d->presentation().transform.isIdentity());
}

TEST_F(SNDialogTest, DrawsRoundedBorderTitleBarAndOutlines) {
  auto d = showDialog(nullptr);
  Rect b = d->bounds();
  // ARGB32 keeps premultiplied alpha in one 32-bit word per pixel, with alpha in the top byte.
  cairo_surface_t* s =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(b.width()), int(b.height()));
  cairo_t* cr = cairo_create(s);
  d->drawRect(cr, b);
  cairo_destroy(cr);
  cairo_surface_flush(s);

  // Unpremultiplied colour of one pixel, 0..1.
  auto pixel = [&](int x, int y) {
    auto* row = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) +
                                            y * cairo_image_surface_get_stride(s));
    uint32_t p = row[x];
    double a = (p >> 24) / 255.0;
    // Divides each channel by alpha to undo premultiplication, and gives zero for fully clear
    // pixels. For example, red 64 at alpha 128 gives 0.251 / 0.502 = 0.5.
    auto ch = [&](int shift) { return a ? ((p >> shift) & 255) / 255.0 / a : 0.0; };
    return ui::Color{ch(16), ch(8), ch(0), a};
  };
  // Colours match when every channel, alpha included, is within 0.02.
  auto near = [](ui::Color got, ui::Color want) {
    return std::fabs(got.red - want.red) < 0.02 && std::fabs(got.green - want.green) < 0.02 &&
           std::fabs(got.blue - want.blue) < 0.02 && std::fabs(got.alpha - want.alpha) < 0.02;
  };
  double labelH = d->titleLabel().frame().height();
  EXPECT_EQ(pixel(0, 0).alpha, 0) << "the corner is rounded off";
  EXPECT_TRUE(near(pixel(4, 200), SNDialog::kBorderFill));
  EXPECT_TRUE(near(pixel(150, 10 + int(labelH / 2)), SNDialog::kTitleBarFill));
  // Row 9 lies just above the title bar, which starts at y 10.
  EXPECT_TRUE(near(pixel(150, 9), SNDialog::kTitleBarStroke)) << "outline above the title bar";
  // Column 10 lies just left of the page area, which starts at x 11.
  EXPECT_TRUE(near(pixel(10, 200), SNDialog::kWebAreaStroke)) << "left outline of the page area";
  EXPECT_TRUE(near(pixel(150, 200), SNDialog::kBorderFill))
      << "the page area itself is the web view's";
  cairo_surface_destroy(s);
}

TEST_F(SNDialogTest, NavigationDecisionsPerKindOfUrl) {
  struct Case {
    // loads is what navigate must return. calls are the expected delegate records, openedOutside
    // says whether the backend opened the URL, and closes says whether the dialog has left the
    // window one second later.
    std::string url;
    NavigationType type;
    bool declineLinks;
    bool loads;
    std::vector<std::string> calls;
    bool openedOutside;
    bool closes;
  } cases[] = {
      {"snconnect://success?post_id=7",
       NavigationType::Other,
       false,
       false,
       {"completeWithUrl snconnect://success?post_id=7", "didComplete"},
       false,
       true},
      {"snconnect://cancel",
       NavigationType::Other,
       false,
       false,
       {"notCompleteWithUrl snconnect://cancel", "didNotComplete"},
       false,
       true},
      {"snconnect://cancel?error_code=190&error_msg=Bad%20token",
       NavigationType::Other,
       false,
       false,
       {"fail socialnetErrDomain 190"},
       false,
       true},
      {"https://sn.example/dialog/feed?page=2",
       NavigationType::FormSubmitted,
       false,
       true,
       {},
       false,
       false},
      {"https://elsewhere.example/", NavigationType::Other, false, true, {}, false, false},
      {"https://elsewhere.example/",
       NavigationType::LinkClicked,
       false,
       false,
       {"shouldOpen https://elsewhere.example/"},
       true,
       false},
      {"https://elsewhere.example/",
       NavigationType::LinkClicked,
       true,
       false,
       {"shouldOpen https://elsewhere.example/"},
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // The backend's list of opened URLs lasts across cases in the same environment, so it is
    // cleared for each case.
    env.backend().openedURLs.clear();
    auto delegate = std::make_shared<RecordingDialogDelegate>(!c.declineLinks);
    auto d = showDialog(delegate);
    EXPECT_EQ(engine(*d).navigate(c.url, c.type), c.loads);
    EXPECT_EQ(delegate->calls, c.calls);
    EXPECT_EQ(env.backend().openedURLs,
              c.openedOutside ? std::vector<std::string>{c.url} : std::vector<std::string>{});
    env.advance(1);
    EXPECT_EQ(onScreen(*d), !c.closes);
    // For the error redirect, the percent-decoded error_msg must appear in the reported error's
    // details.
    if (c.url.find("error_code") != std::string::npos) {
      ASSERT_TRUE(delegate->error);
      EXPECT_EQ(delegate->error->details().get("error_msg").str(), "Bad token");
    }
    // Dismisses each case's dialog before the next one is shown in the same window.
    d->dismissWithSuccess(false, false);
  }
}

// The dialog's own loading URL is allowed to load even as a clicked link, without asking the
// delegate about external opening.
TEST_F(SNDialogTest, TheLoadingUrlLoadsEvenAsATappedLink) {
  auto delegate = std::make_shared<RecordingDialogDelegate>(false);
  auto d = showDialog(delegate);
  EXPECT_TRUE(engine(*d).navigate(*d->loadingURL(), NavigationType::LinkClicked));
  EXPECT_TRUE(delegate->calls.empty());
}

TEST_F(SNDialogTest, CloseButtonCancelsThenFadesOut) {
  auto delegate = std::make_shared<RecordingDialogDelegate>();
  auto d = showDialog(delegate);
  env.advance(1);
  d->closeButton().tap();
  // Closing reports a not-completed outcome with no URL, then didNotComplete.
  EXPECT_EQ(delegate->calls,
            (std::vector<std::string>{"notCompleteWithUrl (none)", "didNotComplete"}));
  EXPECT_FALSE(d->loadingURL());
  // Alpha drops to 0 at once, yet the view stays in the window until the 0.3-second fade ends.
  EXPECT_EQ(d->alpha(), 0);
  EXPECT_TRUE(onScreen(*d)) << "still fading";
  env.advance(0.3);
  EXPECT_FALSE(onScreen(*d));
  EXPECT_EQ(d->modalBackgroundView().superview(), nullptr);
}

TEST_F(SNDialogTest, FinishedPageGivesTitleAndOrientation) {
  // Shows one dialog per orientation and dismisses it before the next.
  for (auto o : {InterfaceOrientation::Portrait, InterfaceOrientation::LandscapeLeft}) {
    Device::shared().setStatusBarOrientation(o);
    auto d = showDialog(nullptr);
    auto& e = engine(*d);
    // The handler answers only "document.title" and returns "" for every other script.
    e.setScriptHandler(
        [](const std::string& s) { return s == "document.title" ? "Post to Your Wall" : ""; });
    e.finishLoad();
    env.runPending();
    EXPECT_EQ(d->title(), "Post to Your Wall");
    EXPECT_FALSE(d->spinner().isAnimating());
    EXPECT_TRUE(d->spinner().isHidden());
    // Two scripts run after the load: the title query, then the orientation update. Landscape sets
    // the attribute to 90; portrait removes it.
    ASSERT_EQ(e.evaluatedScripts().size(), 2u);
    EXPECT_EQ(e.evaluatedScripts()[1], isLandscape(o)
                                           ? "document.body.setAttribute('orientation', 90);"
                                           : "document.body.removeAttribute('orientation');");
    d->dismissWithSuccess(false, false);
  }
}

TEST_F(SNDialogTest, LoadErrorsCloseExceptTheRefusedNavigation) {
  auto delegate = std::make_shared<RecordingDialogDelegate>();
  auto d = showDialog(delegate);
  // WebKit error 102 is ignored: no callback fires and the dialog stays on screen.
  engine(*d).failLoad(Error::make(std::string(ui::kWebKitErrorDomain), 102, "refused"));
  env.advance(1);
  EXPECT_TRUE(delegate->calls.empty());
  EXPECT_TRUE(onScreen(*d));

  auto offline = Error::make("NSURLErrorDomain", -1009, "offline");
  engine(*d).failLoad(offline);
  // Any other load failure goes to the delegate as the same error object, and the dialog then
  // closes.
  EXPECT_EQ(delegate->calls, std::vector<std::string>{"fail NSURLErrorDomain -1009"});
  EXPECT_EQ(delegate->error, offline);
  env.advance(0.3);
  EXPECT_FALSE(onScreen(*d));
}

TEST_F(SNDialogTest, KeyboardGrowsThePageOnLandscapePhonesOnlyAndBlocksRotation) {
  // This environment's window is 480 by 320 and is used instead of the fixture's window.
  sim::Environment landscape({480, 320});
  Device::shared().setStatusBarOrientation(InterfaceOrientation::LandscapeRight);
  auto d = SNDialog::initWithURL(kDialogBase, {}, {});
  d->show();
  Rect before = d->webView().frame();
  double h = d->titleLabel().frame().height();

  ui::Application::shared().keyboardWillShow(Rect(0, 160, 480, 160));
  EXPECT_TRUE(d->showingKeyboard());
  // On a landscape phone the page grows 20 points to each side and 20 + h above and below. With h
  // 25, it moves up 45 and becomes 90 taller.
  EXPECT_EQ(d->webView().frame(), Rect(before.x() - 20, before.y() - (20 + h), before.width() + 40,
                                       before.height() + 2 * (20 + h)));

  // A rotation while the keyboard is up changes nothing.
  Rect dialogFrame = d->frame();
  // While the keyboard is showing, a rotation leaves both the frame and the recorded orientation
  // alone.
  Device::shared().setStatusBarOrientation(InterfaceOrientation::Portrait);
  d->deviceOrientationDidChange();
  EXPECT_EQ(d->frame(), dialogFrame);
  EXPECT_EQ(d->orientation(), InterfaceOrientation::LandscapeRight);
  Device::shared().setStatusBarOrientation(InterfaceOrientation::LandscapeRight);

  // Hiding the keyboard puts the page back exactly where it was.
  ui::Application::shared().keyboardWillHide(Rect(0, 320, 480, 160));
  EXPECT_FALSE(d->showingKeyboard());
  EXPECT_EQ(d->webView().frame(), before);

  // In portrait the keyboard leaves the page alone.
  Device::shared().setStatusBarOrientation(InterfaceOrientation::Portrait);
  d->deviceOrientationDidChange();
  landscape.advance(1);
  Rect portrait = d->webView().frame();
  ui::Application::shared().keyboardWillShow(Rect(0, 300, 320, 180));
  EXPECT_EQ(d->webView().frame(), portrait);
}

TEST_F(SNDialogTest, RotationResizesToTheNewOrientationAndUpdatesThePage) {
  auto d = showDialog(nullptr);
  env.advance(1);
  auto& e = engine(*d);
  size_t scripts = e.evaluatedScripts().size();

  // The status bar still reports the dialog's orientation, so no script is run.
  d->deviceOrientationDidChange();  // same orientation: nothing
  EXPECT_EQ(e.evaluatedScripts().size(), scripts);

  // The window turns wider than tall, and the status bar follows.
  env.window().setFrame(Rect(0, 0, 480, 320));
  Device::shared().setStatusBarOrientation(InterfaceOrientation::LandscapeLeft);
  d->deviceOrientationDidChange();
  // A new orientation updates the page's attribute at once and records the orientation.
  EXPECT_EQ(e.evaluatedScripts().back(), "document.body.setAttribute('orientation', 90);");
  EXPECT_EQ(d->orientation(), InterfaceOrientation::LandscapeLeft);
  env.advance(0.3);
  // The frame animates over 0.3 seconds to the new size, centred in the 480 by 320 window.
  EXPECT_EQ(d->frame(), Rect(10, 10, 460, 300)) << "centred in the landscape window";
}

TEST(SNDialogUrls, GenerateAndFindValues) {
  // With no parameters the base comes back unchanged, without a trailing "?".
  EXPECT_EQ(SNDialog::generateURL("https://h/dialog/x", {}), "https://h/dialog/x");
  // Values are percent-encoded, so a space becomes %20 and & becomes %26. Numbers are written as
  // plain digits.
  EXPECT_EQ(SNDialog::generateURL("https://h/dialog/x", {{"a", "b c&d"}, {"n", 2}}),
            "https://h/dialog/x?a=b%20c%26d&n=2");

  // value is what getStringFromUrl must return: the text after needle up to the next & or the end,
  // percent-decoded. A needle with nothing after it gives "", and a missing needle gives no value.
  struct Case {
    const char* url;
    const char* needle;
    std::optional<std::string> value;
  } cases[] = {
      {"snconnect://success#access_token=a%2Fb&expires_in=60", "access_token=", "a/b"},
      {"snconnect://success#access_token=abc&expires_in=60", "expires_in=", "60"},
      {"snconnect://success#access_token=", "access_token=", ""},
      {"snconnect://success", "access_token=", std::nullopt},
      {"snconnect://cancel?error_code=1&error_msg=%E2%82%AC", "error_msg=", "\u20AC"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SNDialog::getStringFromUrl(c.url, c.needle), c.value) << c.url;
}

// ---------------------------------------------------------------- login dialog

class SNLoginDialogTest : public SNDialogTest {
 protected:
  // One delegate serves every case in a test, so tests clear its records between cases.
  std::shared_ptr<RecordingLoginDelegate> session = std::make_shared<RecordingLoginDelegate>();
  std::shared_ptr<SNLoginDialog> showLogin() {
    auto d = SNLoginDialog::initWithURL("https://sn.example/dialog/oauth",
                                        {{"client_id", "123456789012345"}}, session);
    d->show();
    env.runPending();
    return d;
  }
};

TEST_F(SNLoginDialogTest, SuccessRedirectReportsTokenAndExpiry) {
  // Expiry is counted in seconds since 2001 on the current clock. expires_in 3600 should give now
  // + 3600, and 0 should give kDistantFuture.
  double now = currentClock().secondsSince2001();
  struct Case {
    std::string redirect;
    std::vector<std::string> calls;
    std::optional<double> expiry;
  } cases[] = {
      {"snconnect://success#access_token=tok%3D1&expires_in=3600", {"login"}, now + 3600},
      {"snconnect://success#access_token=tok%3D1&expires_in=0", {"login"}, kDistantFuture},
      {"snconnect://success#access_token=tok%3D1", {"login"}, std::nullopt},
      {"snconnect://success#expires_in=3600", {"notLogin cancelled"}, std::nullopt},
      {"snconnect://success#access_token=&expires_in=3600", {"notLogin cancelled"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.redirect);
    session->calls.clear();
    session->loggedIn = false;
    auto d = showLogin();
    // A success redirect never loads in the page. A missing or empty access_token counts as a
    // cancelled login.
    EXPECT_FALSE(engine(*d).navigate(c.redirect, NavigationType::Other));
    EXPECT_EQ(session->calls, c.calls);
    if (session->loggedIn) {
      // Every case that logs in uses "tok%3D1", which must reach the delegate decoded.
      EXPECT_EQ(session->token, "tok=1");
      EXPECT_EQ(session->expiry, c.expiry);
    }
    env.advance(0.3);
    EXPECT_FALSE(onScreen(*d));
  }
}

TEST_F(SNLoginDialogTest, CancelsAndErrors) {
  struct Case {
    std::string redirect;
    std::vector<std::string> calls;
  } cases[] = {
      {"snconnect://cancel", {"notLogin cancelled"}},
      // The service's own failure closes the dialog and tells the session nothing.
      {"snconnect://cancel?error_code=1&error_msg=No", {}},
  };
  for (const Case& c : cases) {
    session->calls.clear();
    auto d = showLogin();
    EXPECT_FALSE(engine(*d).navigate(c.redirect, NavigationType::Other));
    EXPECT_EQ(session->calls, c.calls) << c.redirect;
    env.advance(0.3);
    EXPECT_FALSE(onScreen(*d));
  }

  session->calls.clear();
  auto d = showLogin();
  // A cancelled load (-999) and WebKit error 102 are both ignored. Any other failure reports a
  // failed login and closes the dialog.
  engine(*d).failLoad(Error::make(std::string(ui::kWebLoadCancelledDomain), -999, "cancelled"));
  engine(*d).failLoad(Error::make(std::string(ui::kWebKitErrorDomain), 102, "refused"));
  env.advance(1);
  EXPECT_TRUE(session->calls.empty());
  EXPECT_TRUE(onScreen(*d));
  engine(*d).failLoad(Error::make("NSURLErrorDomain", -1004, "no server"));
  EXPECT_EQ(session->calls, std::vector<std::string>{"notLogin failed"});
  env.advance(0.3);
  EXPECT_FALSE(onScreen(*d));

  session->calls.clear();
  auto closed = showLogin();
  // The close button reports a cancelled login.
  closed->closeButton().tap();
  EXPECT_EQ(session->calls, std::vector<std::string>{"notLogin cancelled"});
}

}  // namespace
