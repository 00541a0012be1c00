/*
 * Tests of the main menu controller, each run on the AppTest fixture's simulated environment. Most
 * tests call launch() first and then drive the menu through its web engine, alerts, action sheets,
 * presented screens and Like button. Setting didShowOneTimeAlert in defaults before launch
 * suppresses the welcome notice, which would otherwise count among the visible alerts. The fixture
 * captures the fakes the menu builds (the login client, the Like button, the log lines) so the
 * tests can inspect what the menu did with them. Two tests swap in the real Like button view and
 * login client by clearing those factories.
 */
#include "app/app_texts.h"
#include "app/page_loading.h"
#include "app_fixture.h"
#include "likebutton/socialnet_like_view.h"
#include "social/sn_login_dialog.h"

using namespace flumora;
using namespace flumora::app;
using flumora::testing::AppTest;

namespace {

using Menu = AppTest;

// The fixture records each pause requested during launch in pauses and whether the window already
// had a root controller at that moment in rootAtPause; one 2-second pause with none set yet pins
// the order.
TEST_F(Menu, LaunchPausesThenShowsTheMenuInTheBlackKeyWindow) {
  VantreoViewController& menu = launch();
  EXPECT_EQ(pauses, std::vector<double>{2.0});
  EXPECT_FALSE(rootAtPause) << "the pause comes before the menu is put into the window";
  EXPECT_EQ(env.window().backgroundColor(), ui::Color::black());
  EXPECT_EQ(env.window().rootViewController().get(), &menu);
  EXPECT_TRUE(env.window().isKeyWindow());
  EXPECT_TRUE(menu.isViewLoaded());
  ASSERT_TRUE(menu.label());
  EXPECT_EQ(menu.label()->font(), ui::Font::named("clementine sketch", 32.0));
  // client is the login client captured from the fixture's factory when the menu built it; its
  // appId must come from the current AppConfig.
  ASSERT_TRUE(client);
  EXPECT_EQ(client->appId, AppConfig::current().socialAppId);
}

// No flag is set before launch here, so the defaults lack it and the notice appears.
TEST_F(Menu, WelcomeNoticeShowsOnTheFirstLaunchOnlyAndIsRememberedWhenShown) {
  launch();
  auto shown = alerts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]->title(), "Flumora");
  EXPECT_EQ(shown[0]->message(),
            "Thank you for downloading Flumora3.0 and welcome to a world of fascinating stream! "
            "don't forget to join "
            "us in the Social Networks. Happy Streaming! \n Flumora.example");
  // With a null delegate, tapping OK reaches nothing in the menu.
  EXPECT_EQ(shown[0]->delegate(), nullptr);
  ASSERT_EQ(shown[0]->numberOfButtons(), 1);
  EXPECT_EQ(shown[0]->buttonTitleAtIndex(0), "OK");
  // Written to disk at once, though the notice is still up.
  EXPECT_TRUE(UserDefaults::openAtPath(dir / "defaults.plist")->boolForKey("didShowOneTimeAlert"));

  // A later launch (the notice never dismissed) shows none.
  auto second = std::make_shared<VantreoViewController>();
  // Loading a fresh controller's view runs the same setup as launch; because the flag was already
  // persisted, the alert count stays at one.
  second->view();
  EXPECT_EQ(alerts().size(), 1u);
}

// The single request must target the fixed local page with cache policy raw value 1 and a
// 60-second timeout, and the cache must have been dropped before it.
TEST_F(Menu, MenuPageLoadsFreshFadesInOnceAndSpins) {
  installKeepingCache();
  VantreoViewController& menu = launch();
  auto& web = *menu.theWebView();
  auto& engine = engineOf(menu.theWebView());
  ASSERT_EQ(engine.startedRequests().size(), 1u);
  const net::UrlRequest& r = engine.startedRequests()[0];
  EXPECT_EQ(r.urlString(), "http://127.0.0.1:47810/quellbar/secha/examples/news.html");
  EXPECT_EQ(int(r.cachePolicy()), 1);
  EXPECT_EQ(r.timeoutInterval(), 60);
  EXPECT_TRUE(cacheWasDropped());
  EXPECT_TRUE(web.scalesPageToFit());
  EXPECT_FALSE(web.isOpaque());
  EXPECT_EQ(web.backgroundColor(), ui::Color::clear());

  // Until the load ends the page is fully transparent and the indicator spins; finishLoad flips
  // both, but the alpha of 1 is reached on screen only after the default animation duration.
  EXPECT_EQ(web.alpha(), 0);
  EXPECT_TRUE(menu.activity()->isAnimating());
  engine.finishLoad();
  EXPECT_FALSE(menu.activity()->isAnimating());
  EXPECT_EQ(web.alpha(), 1);
  EXPECT_TRUE(web.isAnimating()) << "the fade-in animates";
  env.advance(ui::View::kDefaultAnimationDuration + 0.01);
  EXPECT_EQ(web.presentation().alpha, 1);
  // firstLoad turning false is what keeps later loads from fading again.
  EXPECT_FALSE(menu.firstLoad());

  // A later load inside the page does not fade again.
  EXPECT_TRUE(
      engine.navigate("http://127.0.0.1:47810/flumora/rest/games.html", ui::NavigationType::Other));
  // runPending lets the navigation's start callback run, so the indicator spins again before the
  // second finishLoad.
  env.runPending();
  EXPECT_TRUE(menu.activity()->isAnimating());
  engine.finishLoad();
  EXPECT_FALSE(web.isAnimating());
}

// The appearance hides the scroll view's first ten subviews (its shadows);
// the backends' scroll views have none, so the decorations are made here.
TEST(WebViewAppearance, HidesTheFirstTenScrollViewSubviewsOnly) {
  // Counts 0, 3, 10 and 12 cover empty, fewer than ten, exactly ten and more than ten; with 12 the
  // views at indices 10 and 11 must stay visible.
  sim::Environment env;
  for (size_t count : {0u, 3u, 10u, 12u}) {
    SCOPED_TRACE(count);
    auto web = std::make_shared<ui::WebView>();
    std::vector<ui::ViewPtr> decorations;
    for (size_t i = 0; i < count; ++i) {
      decorations.push_back(std::make_shared<ui::View>());
      web->scrollView().addSubview(decorations.back());
    }
    applyWebViewAppearance(*web);
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(decorations[i]->isHidden(), i < 10) << i;
  }
}

// The menu goes away with its action sheet up, or with its composer still
// sending: the tap or the late result must reach no one.
TEST_F(Menu, SheetAndComposerForgetAMenuThatIsGone) {
  // The transport keeps the completion instead of calling it, so the test decides when the send
  // finishes, after the menu is gone.
  struct HeldTransport : ui::MailTransport {
    std::function<void(ErrorPtr)> pending;
    void send(const ui::MailMessage&, std::function<void(ErrorPtr)> done) override {
      pending = std::move(done);
    }
  };
  auto transport = std::make_shared<HeldTransport>();
  ui::setDefaultMailTransport(transport);
  defaults->setBool(true, "didShowOneTimeAlert");
  // release drops the references held by the window and the app delegate; the weak_ptr expiring
  // proves nothing else keeps the menu alive.
  auto release = [&] {
    env.window().setRootViewController(nullptr);
    delegate->setViewController(nullptr);
  };

  // action() puts up the action sheet, with the menu as its delegate.
  launch().action();
  std::weak_ptr<ui::ViewController> menu = delegate->viewController();
  auto sheets = ui::ActionSheet::visibleSheets();
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_NE(sheets[0]->delegate(), nullptr);
  release();
  ASSERT_TRUE(menu.expired());
  // Destroying the menu must clear the sheet's delegate, so the tap at index 0 afterwards only
  // closes the sheet.
  EXPECT_EQ(sheets[0]->delegate(), nullptr);
  sheets[0]->tapButtonAtIndex(0);
  EXPECT_TRUE(ui::ActionSheet::visibleSheets().empty());

  VantreoViewController& second = launch();
  second.action();
  ui::ActionSheet::visibleSheets()[0]->tapButtonAtIndex(0);
  // Advancing one second lets the composer's presentation finish before presentedViewController is
  // read.
  env.advance(1);
  auto composer = std::dynamic_pointer_cast<ui::MailComposeViewController>(
      second.presentedViewController()->shared_from_this());
  ASSERT_TRUE(composer);
  composer->send();
  ASSERT_TRUE(transport->pending);
  menu = delegate->viewController();
  release();
  env.advance(1);
  ASSERT_TRUE(menu.expired());
  EXPECT_EQ(composer->mailComposeDelegate(), nullptr);
  // Calling the held completion with a null error models a successful send arriving after the
  // compose delegate was cleared.
  transport->pending(nullptr);
  env.runPending();
  EXPECT_TRUE(alerts().empty()) << "no \"Message Sent\" from a menu that is gone";
}

// navigate returns true when the web view may load a URL in place and false when it refuses; a
// clicked link with a user gesture is refused in place and handed to the backend's openedURLs.
TEST_F(Menu, TappedLinksLeaveTheApplicationOtherNavigationsLoadInPlace) {
  VantreoViewController& menu = launch();
  auto& engine = engineOf(menu.theWebView());
  engine.finishLoad();
  const std::string link = "http://www.example.org/";
  EXPECT_FALSE(engine.navigate(link, ui::NavigationType::LinkClicked, {}, true));
  EXPECT_EQ(env.backend().openedURLs, std::vector<std::string>{link});
  // Only a user's click goes out, and only to the web, a mail address or one
  // of the configured app stores; the rest is refused and stays inside too.
  struct Case {
    const char* url;
    bool userGesture;
  };
  // Each case either lacks the user gesture or uses a scheme outside the allowed set, so none
  // loads and none is opened; shop is not yet a store scheme here.
  for (Case c : {Case{"https://www.example.org/", false}, Case{"file:///etc/passwd", true},
                 Case{"sms:12345", true}, Case{"javascript:alert(1)", true},
                 Case{"appstream://org.example.Other", false}, Case{"shop:item/1", true}}) {
    EXPECT_FALSE(engine.navigate(c.url, ui::NavigationType::LinkClicked, {}, c.userGesture))
        << c.url;
  }
  // These three go out in order, so openedURLs ends as the first link followed by them.
  const std::vector<std::string> out = {"mailto:a@example.org", "appstream://org.example.Other",
                                        "STORE-APPS://apps.example/app/1"};
  for (const std::string& url : out)
    EXPECT_FALSE(engine.navigate(url, ui::NavigationType::LinkClicked, {}, true)) << url;
  std::vector<std::string> expected{link};
  expected.insert(expected.end(), out.begin(), out.end());
  EXPECT_EQ(env.backend().openedURLs, expected);
  // The stores are the configured ones.
  AppConfig config = AppConfig::current();
  // With the store schemes replaced by shop alone, shop links go out and appstream links are
  // refused, leaving one recorded URL.
  config.ads.storeSchemes = {"shop"};
  AppConfig::setCurrent(config);
  env.backend().openedURLs.clear();
  EXPECT_FALSE(engine.navigate("shop:item/1", ui::NavigationType::LinkClicked, {}, true));
  EXPECT_FALSE(
      engine.navigate("appstream://org.example.Other", ui::NavigationType::LinkClicked, {}, true));
  EXPECT_EQ(env.backend().openedURLs, std::vector<std::string>{"shop:item/1"});
  // Resetting openedURLs to the first link alone means a final count of one proves no other
  // navigation type opened anything.
  env.backend().openedURLs = {link};
  EXPECT_EQ(engine.currentRequest().urlString(), AppConfig::current().menuPageUrl());
  // The refused links never replaced the menu's request; every type other than LinkClicked loads
  // in place, returning true even for an external URL.
  for (auto type : {ui::NavigationType::FormSubmitted, ui::NavigationType::BackForward,
                    ui::NavigationType::Reload, ui::NavigationType::FormResubmitted,
                    ui::NavigationType::Other}) {
    EXPECT_TRUE(engine.navigate(link, type)) << int(type);
  }
  EXPECT_EQ(env.backend().openedURLs.size(), 1u);
}

TEST_F(Menu, FailedLoadShowsTheNoInternetAlertWhoseDismissAlsoClosesAnOpenScreen) {
  defaults->setBool(true, "didShowOneTimeAlert");
  VantreoViewController& menu = launch();
  auto& engine = engineOf(menu.theWebView());
  ContentScreen* screen = open(menu, "swapViews6:");
  ASSERT_TRUE(screen);
  // Two failures with different codes give two alerts, both with the menu as delegate.
  engine.failLoad(Error::make("NSURLErrorDomain", -1009, "offline"));
  engine.failLoad(Error::make("NSURLErrorDomain", -1001, "timed out"));
  auto shown = alerts();
  ASSERT_EQ(shown.size(), 2u) << "one alert per failure";
  EXPECT_EQ(shown[0]->title(), "OOOPS! :(");
  EXPECT_EQ(shown[0]->message(),
            "Flumora didn't detect an internet connection. This app requires internet, please "
            "check your connection.");
  EXPECT_EQ(shown[0]->delegate(), &menu);
  EXPECT_EQ(shown[0]->buttonTitleAtIndex(0), "Dismiss");
  EXPECT_TRUE(menu.activity()->isAnimating()) << "a failure leaves the indicator spinning";
  // Only a finished load fades the page in, so after failures it stays at alpha 0.
  EXPECT_EQ(menu.theWebView()->alpha(), 0);

  // The first Dismiss also closes the open screen; advancing lets the dismissal complete.
  shown[0]->tapButtonAtIndex(0);
  env.advance(1);
  EXPECT_EQ(menu.presentedViewController(), nullptr);
  // With no screen open, "Dismiss" only closes the alert.
  shown[1]->tapButtonAtIndex(0);
  env.advance(1);
  EXPECT_TRUE(alerts().empty());
  EXPECT_EQ(env.window().topViewController(), &menu);
}

// Every navigation action opens a new screen of its class with its
// transition, and the screen's own way back returns to the menu.
TEST_F(Menu, EachMenuButtonOpensItsScreenWhichReturns) {
  using Style = ui::ModalTransitionStyle;
  using Check = bool (*)(ui::ViewController*);
  // A row names the selector, a check of the opened screen's class, the expected transition style
  // and the selector of the screen's own back button.
  struct Row {
    const char* selector;
    Check isScreen;
    Style style;
    const char* back;
  };
  // is turns a null T pointer into a plain function testing dynamic_cast to T; the unary plus
  // converts the captureless lambda so it fits Check.
  auto is = []<class T>(T*) {
    return +[](ui::ViewController* c) { return dynamic_cast<T*>(c) != nullptr; };
  };
  const Row rows[] = {
      {"swapViews2:", is((ThirdViewController*)nullptr), Style::FlipHorizontal, "swapViews:"},
      {"swapViews3:", is((NinthViewController*)nullptr), Style::FlipHorizontal, "swapViews:"},
      {"swapViews4:", is((SeventhViewController*)nullptr), Style::FlipHorizontal, "swapViewsMain:"},
      {"swapViews5:", is((EleventhViewController*)nullptr), Style::FlipHorizontal, "swapViews:"},
      {"swapViews6:", is((TwelfthViewController*)nullptr), Style::FlipHorizontal, "swapViews:"},
      {"swapViews7:", is((ThirteenthViewController*)nullptr), Style::FlipHorizontal, "swapViews:"},
      {"swapViews10:", is((SixteenthViewController*)nullptr), Style::FlipHorizontal, "swapViews:"},
      {"swapViews11:", is((SeventeenthViewController*)nullptr), Style::FlipHorizontal,
       "swapViews:"},
      {"swapViews12:", is((EighteenthViewController*)nullptr), Style::FlipHorizontal, "swapViews:"},
      {"swapViews14:", is((MicroblogViewController*)nullptr), Style::CrossDissolve, "swapViews:"},
      {"swapViews15:", is((FourthViewController*)nullptr), Style::FlipHorizontal, "swapViews:"},
      {"swapViews16:", is((tessivor*)nullptr), Style::FlipHorizontal, "swapViews:"},
      {"swapViews17:", is((NineteenthViewController*)nullptr), Style::FlipHorizontal, "swapViews:"},
      {"swapViewsm3:", is((TenthViewController*)nullptr), Style::CoverVertical, "swapViews:"},
      {"swapViewsm4:", is((SixthViewController*)nullptr), Style::PartialCurl, "swapViews:"},
  };
  defaults->setBool(true, "didShowOneTimeAlert");
  VantreoViewController& menu = launch();
  const LayoutSpec* menuLayout = layoutNamed("VantreoViewController");
  ASSERT_TRUE(menuLayout);
  auto buttons = menuLayout->buttonActions();
  // previous holds the last screen weakly; its expiry on the next row proves the dismissed screen
  // was released.
  std::weak_ptr<ui::ViewController> previous;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.selector);
    EXPECT_NE(std::find(buttons.begin(), buttons.end(), row.selector), buttons.end())
        << "a button sends it";
    EXPECT_TRUE(previous.expired()) << "a dismissed screen is not kept";
    ContentScreen* screen = open(menu, row.selector);
    ASSERT_TRUE(screen);
    EXPECT_TRUE(row.isScreen(screen));
    previous = screen->weak_from_this();
    EXPECT_EQ(screen->modalTransitionStyle(), row.style);
    // A screen's nib name must equal its row's className, and that name is then used to look up
    // its layout and back button.
    EXPECT_EQ(screen->nibName(), screen->row().className);
    EXPECT_EQ(env.window().topViewController(), screen);
    // The screen's layout has a button that goes back.
    auto back = layoutNamed(screen->nibName())->buttonActions();
    EXPECT_NE(std::find(back.begin(), back.end(), row.back), back.end());
    // perform returns false for a selector the screen does not handle, which stops this row.
    ASSERT_TRUE(screen->perform(row.back));
    env.advance(1);
    EXPECT_EQ(menu.presentedViewController(), nullptr);
    EXPECT_EQ(env.window().topViewController(), &menu);
  }
  // swapViews8: belongs to no row and the menu refuses it.
  EXPECT_FALSE(menu.navigate("swapViews8:"));
}

// On the menu, swapViews dismisses whatever it presents and does nothing when nothing is
// presented.
TEST_F(Menu, SwapViewsOnTheMenuDismissesWhateverItPresents) {
  defaults->setBool(true, "didShowOneTimeAlert");
  VantreoViewController& menu = launch();
  menu.swapViews();  // nothing open: nothing happens
  EXPECT_EQ(env.window().topViewController(), &menu);
  ASSERT_TRUE(open(menu, "swapViews10:"));
  menu.swapViews();
  env.advance(1);
  EXPECT_EQ(menu.presentedViewController(), nullptr);
}

// like is the fake captured from the fixture's factory; alphaAtLoad records the alpha at each
// load, so a single 0 shows one load made while invisible.
TEST_F(Menu, LikeButtonIsSetUpInvisibleAndFadesInHalfASecondAfterItRenders) {
  VantreoViewController& menu = launch();
  ASSERT_TRUE(like);
  EXPECT_EQ(menu.socialnetLikeView(), like);
  EXPECT_EQ(like->events, &menu) << "the layout aims the button's events at the menu";
  EXPECT_EQ(like->href, "http://127.0.0.1:47812/Flumora");
  EXPECT_EQ(like->layout, "box_count");
  EXPECT_FALSE(like->showFaces);
  EXPECT_EQ(like->alphaAtLoad, std::vector<double>{0});

  menu.socialnetLikeViewDidRender();
  EXPECT_EQ(like->view()->alpha(), 1);
  // After 0.45 s the on-screen alpha is still 0 and after 0.95 s in all it is 1, so the fade
  // starts about half a second after rendering.
  env.advance(0.45);
  EXPECT_EQ(like->view()->presentation().alpha, 0) << "the fade waits half a second";
  env.advance(0.5);
  EXPECT_EQ(like->view()->presentation().alpha, 1);
}

// loads staying at 1 shows that like and unlike events do not reload the button.
TEST_F(Menu, LikeAndUnlikeWriteTheirLogLinesOnly) {
  VantreoViewController& menu = launch();
  log.clear();
  menu.socialnetLikeViewDidLike();
  menu.socialnetLikeViewDidUnlike();
  EXPECT_EQ(log, (std::vector<std::string>{"Like socialnet", "Unlike socialnet"}));
  EXPECT_EQ(like->loads, 1);
}

TEST_F(Menu, LoginIsAskedWithNoPermissionsAndLoginOrLogoutReloadsTheButtonVisible) {
  VantreoViewController& menu = launch();
  menu.socialnetLikeViewRequiresLogin();
  // calls records the permission list of each login request; an empty list means none are asked
  // for.
  ASSERT_EQ(client->calls.size(), 1u);
  EXPECT_TRUE(client->calls[0].empty());
  EXPECT_EQ(client->lastDelegate, &menu);

  // Never rendered, so still invisible until the session changes.
  EXPECT_EQ(like->view()->alpha(), 0);
  // Login and logout each reload the button (loads 2, then 3) with alpha already 1 at the load;
  // setting alpha to 0 before logout proves the logout path restores it too.
  menu.snDidLogin();
  EXPECT_EQ(like->loads, 2);
  EXPECT_EQ(like->alphaAtLoad.back(), 1);
  EXPECT_FALSE(like->view()->isAnimating()) << "at once, not animated";
  like->view()->setAlpha(0);
  menu.snDidLogout();
  EXPECT_EQ(like->loads, 3);
  EXPECT_EQ(like->alphaAtLoad.back(), 1);
}

// The menu is not in a window, so a memory warning unloads its view; the next view() call reruns
// the setup, making a new Like button and a new page request.
TEST_F(Menu, ViewUnloadReleasesTheLikeButtonAndReloadRunsTheSetUpAgain) {
  defaults->setBool(true, "didShowOneTimeAlert");
  auto menu = std::make_shared<VantreoViewController>();
  menu->view();
  auto first = like;
  menu->didReceiveMemoryWarning();  // not in a window: the view goes
  EXPECT_FALSE(menu->isViewLoaded());
  EXPECT_EQ(menu->socialnetLikeView(), nullptr);
  menu->view();
  EXPECT_NE(like, first);
  EXPECT_EQ(like->loads, 1);
  EXPECT_EQ(engineOf(menu->theWebView()).startedRequests().size(), 1u);
}

// The menu with the real Like button view and social-network client: the
// page's events reach the menu and a login request opens the login dialog.
TEST_F(Menu, LikeButtonViewEventsReachTheMenuAndItsLoginRequestOpensTheLoginDialog) {
  // Empty factories make the menu build the real Like button view and login client instead of the
  // fixture's fakes.
  app::setLikeButtonFactory({});
  app::setLoginClientFactory({});
  defaults->setBool(true, "didShowOneTimeAlert");
  VantreoViewController& menu = launch();
  auto view =
      std::dynamic_pointer_cast<likebutton::SocialnetLikeView>(menu.socialnetLikeView()->view());
  ASSERT_TRUE(view);
  EXPECT_EQ(view->superview(), menu.view().get());
  ASSERT_TRUE(view->href());
  EXPECT_EQ(view->href()->absoluteString(), "http://127.0.0.1:47812/Flumora");
  EXPECT_EQ(view->layout(), "box_count");
  EXPECT_FALSE(view->showFaces());
  EXPECT_EQ(view->alpha(), 0);
  // engineOf takes the web view as a shared pointer, so the button's web view is recovered through
  // shared_from_this.
  auto& page = engineOf(std::static_pointer_cast<ui::WebView>(view->webView().shared_from_this()));
  EXPECT_FALSE(page.lastHTML().empty()) << "the button's page was loaded";

  log.clear();
  // event: URLs are how the button's page signals like, unlike and render; they reach the menu's
  // handlers and log the same lines as the direct calls.
  page.navigate("event:like.create", ui::NavigationType::Other);
  page.navigate("event:like.remove", ui::NavigationType::Other);
  EXPECT_EQ(log, (std::vector<std::string>{"Like socialnet", "Unlike socialnet"}));
  page.navigate("event:widget.render", ui::NavigationType::Other);
  env.advance(1);
  EXPECT_EQ(view->presentation().alpha, 1);

  // A clicked link to the login site's login page is refused in the button, and after pending work
  // runs a SNLoginDialog is among the window's subviews.
  auto login = AppConfig::current().social.loginSiteUrl + "/login.php";
  EXPECT_FALSE(page.navigate(login, ui::NavigationType::LinkClicked));
  env.runPending();
  bool dialogShown = false;
  for (const auto& v : env.window().subviews()) {
    dialogShown = dialogShown || dynamic_cast<social::SNLoginDialog*>(v.get()) != nullptr;
  }
  EXPECT_TRUE(dialogShown);
}

// A social network that serves its button and scripts from other hosts than
// its login site: the configured domains let them load in the button.
TEST_F(Menu, LikeButtonViewLoadsFromTheConfiguredMainAndCdnDomains) {
  // With both domains configured, hosts under either load in the button's web view and any other
  // host is refused.
  AppConfig config = AppConfig::current();
  config.likeMainDomainName = "social.example.test";
  config.likeCdnDomainName = "cdn-social.example.net";
  AppConfig::setCurrent(config);
  app::setLikeButtonFactory({});
  defaults->setBool(true, "didShowOneTimeAlert");
  VantreoViewController& menu = launch();
  auto view =
      std::dynamic_pointer_cast<likebutton::SocialnetLikeView>(menu.socialnetLikeView()->view());
  ASSERT_TRUE(view);
  auto& page = engineOf(std::static_pointer_cast<ui::WebView>(view->webView().shared_from_this()));
  struct Case {
    const char* url;
    bool loads;
  } cases[] = {
      {"https://www.social.example.test/plugins/like.php", true},
      {"https://static.cdn-social.example.net/sdk.js", true},
      {"https://elsewhere.example.org/sdk.js", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(page.navigate(c.url, ui::NavigationType::Other), c.loads) << c.url;
}

}  // namespace
