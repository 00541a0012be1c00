/*
 * Exercises the content screens reached from the launched menu: the page each one opens first and
 * with which cache policy, how back, forward, stop, home and refresh drive its web view, the
 * two-page, radio, film database, practice and store screens, and a hand-written table of every
 * screen's rotation, web view, label and layout actions. The Screens fixture launches with the
 * one-time notice already marked as shown and finishes the menu's own page load. Each test then
 * opens a screen through a menu selector or builds one by class name. It drives the screen's fake
 * engine with finishLoad, navigate and runPending, and checks the started requests, alpha,
 * indicators and presentation.
 */
#include "app/app_texts.h"
#include "app_fixture.h"

using namespace flumora;
using namespace flumora::app;
using flumora::testing::AppTest;

namespace {

struct Screens : AppTest {
  VantreoViewController* menu = nullptr;
  void SetUp() override {
    AppTest::SetUp();
    // Set before launch so the menu comes up without its one-time notice, which would otherwise be
    // among the alerts the tests count.
    defaults->setBool(true, "didShowOneTimeAlert");
    menu = &launch();
    // Completes the menu page's load so that any request checked afterwards belongs to the screen
    // under test.
    engineOf(menu->theWebView()).finishLoad();
  }
  // Turns a path into a full URL on the content site of the current AppConfig, the same way the
  // expected home pages are built.
  std::string content(const std::string& path) { return AppConfig::current().contentUrl(path); }
};

// How each page screen loads its home page when it opens.
TEST_F(Screens, EachPageScreenLoadsItsHomePageFreshOrPlain) {
  // One menu selector with the first URL its screen must request, whether that request is fresh
  // (cache policy 1, shared cache dropped), and whether the page fades in from alpha 0.
  struct Row {
    const char* selector;
    std::string home;
    bool fresh;
    bool fadeIn;
  };
  const Row rows[] = {
      {"swapViews2:", content("/flumora/rest/admovies/index.html"), true, true},
      {"swapViews4:", content("/flumora/rest/mainradio.html"), true, true},
      {"swapViews5:", content("/quellbar/psites/padult.html"), true, true},
      {"swapViews6:", content("/flumora/rest/documentaries/index.html"), true, true},
      {"swapViews7:", content("/flumora/rest/tvstream.html"), true, true},
      {"swapViews10:", content("/flumora/rest/vipmovies/pasito3.html"), true, true},
      {"swapViews11:", content("/flumora/rest/newspapers.html"), true, true},
      {"swapViews12:", content("/flumora/rest/games.html"), true, true},
      {"swapViews15:", content("/quellbar/flashdon.html"), true, true},
      {"swapViews17:", content("/flumora/rest/vipmovies/ufc.html"), true, true},
      {"swapViews14:", "https://127.0.0.1:47811/tessivor", false, false},
      {"swapViews16:", "http://127.0.0.1:47812/flumora", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.selector);
    // Reset before each open, so cacheWasDropped reports only what this screen's load did.
    installKeepingCache();
    ContentScreen* s = open(*menu, row.selector);
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->theWebView());
    auto& engine = engineOf(s->theWebView());
    ASSERT_FALSE(engine.startedRequests().empty());
    const net::UrlRequest& r = engine.startedRequests()[0];
    EXPECT_EQ(r.urlString(), row.home);
    // Policies are compared as integers: 1 for a fresh load that skips the cache, 0 for a plain
    // one.
    EXPECT_EQ(int(r.cachePolicy()), row.fresh ? 1 : 0);
    EXPECT_EQ(cacheWasDropped(), row.fresh);
    EXPECT_EQ(s->theWebView()->delegate(), s);
    // A fading page is hidden until it loads; a plain page shows at once.
    EXPECT_EQ(s->theWebView()->alpha(), row.fadeIn ? 0 : 1);
    EXPECT_TRUE(s->activity()->isAnimating());
    engine.finishLoad();
    // The load's end stops the indicator on every screen, whether or not the page fades in.
    EXPECT_FALSE(s->activity()->isAnimating());
    EXPECT_EQ(s->theWebView()->alpha(), 1);
    // After the load both kinds are fully shown, but only a fading page is still running its fade
    // animation.
    EXPECT_EQ(s->theWebView()->isAnimating(), row.fadeIn);
    // The pages that fade in are also set up to look like the menu's.
    EXPECT_EQ(s->theWebView()->scalesPageToFit(), row.fadeIn);
    // Only screens whose table row carries a label have one to check.
    if (s->row().label) {
      EXPECT_EQ(s->label()->font(), ui::Font::named("clementine sketch", 32));
    }
    // Both exits are called because swapViews does nothing on the radio screen. Advancing one
    // second lets the dismissal finish, so the next row opens again from the menu.
    s->swapViews();
    s->swapViewsMain();
    env.advance(1);
  }
}

TEST_F(Screens, GoBackGoesHomeOnSomeScreensAndBackInHistoryOnOthers) {
  // With home set, goBack reloads the home page as a fresh request instead of stepping back in
  // history.
  struct Row {
    const char* className;
    bool home;
  };
  const Row rows[] = {
      {"ThirdViewController", true},
      {"TwelfthViewController", true},
      {"ThirteenthViewController", true},
      {"SixteenthViewController", true},
      {"NineteenthViewController", true},
      {"FourthViewController", false},
      {"EleventhViewController", false},
      {"SeventeenthViewController", false},
      {"EighteenthViewController", false},
      {"MicroblogViewController", false},
      {"tessivor", false},
      {"FilmDatabaseViewController", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.className);
    auto s = makeScreen(row.className);
    s->view();
    auto& engine = engineOf(s->theWebView());
    engine.finishLoad();
    size_t started = engine.startedRequests().size();
    // No history yet: a history step does nothing.
    s->goBack();
    env.runPending();
    EXPECT_EQ(engine.startedRequests().size(), started + (row.home ? 1 : 0));
    engine.finishLoad();

    const std::string elsewhere = content("/flumora/rest/games-puzzle.html");
    // Gives the history a second entry, so the next goBack has somewhere to step back to.
    ASSERT_TRUE(engine.navigate(elsewhere));
    env.runPending();
    engine.finishLoad();
    // Reset here so only the goBack below decides whether the cache is dropped.
    installKeepingCache();
    s->goBack();
    env.runPending();
    const net::UrlRequest& last = engine.startedRequests().back();
    // Either way the last request is the home URL: a history step returns to the first page, and a
    // home screen loads it anew.
    EXPECT_EQ(last.urlString(), s->homeURL());
    EXPECT_EQ(cacheWasDropped(), row.home);
    // Only a real history step leaves a page ahead to go forward to.
    EXPECT_EQ(engine.canGoForward(), !row.home) << "home is a new page, not a step back";
  }
}

TEST_F(Screens, BrowsingButtonsReachTheWebView) {
  auto s = makeScreen("MicroblogViewController");
  s->view();
  auto& engine = engineOf(s->theWebView());
  engine.finishLoad();
  // A second page in history, so that goBack and goForward each have a target.
  ASSERT_TRUE(engine.navigate("https://127.0.0.1:47811/tessivor/status/1"));
  env.runPending();
  engine.finishLoad();
  s->goBack();
  env.runPending();
  engine.finishLoad();
  EXPECT_TRUE(engine.canGoForward());
  s->goForward();
  env.runPending();
  EXPECT_EQ(engine.currentRequest().urlString(), "https://127.0.0.1:47811/tessivor/status/1");
  EXPECT_TRUE(s->theWebView()->isLoading());
  // stop ends the load that goForward started, before finishLoad is ever called.
  s->stop();
  EXPECT_FALSE(s->theWebView()->isLoading());
  installKeepingCache();
  s->goHome();
  env.runPending();
  EXPECT_EQ(engine.startedRequests().back().urlString(), "https://127.0.0.1:47811/tessivor");
  // On this screen goHome is a plain load with policy 0, unlike the fresh home loads of the
  // screens that go home.
  EXPECT_EQ(int(engine.startedRequests().back().cachePolicy()), 0);
  EXPECT_FALSE(cacheWasDropped()) << "a plain load leaves the shared cache alone";
  engine.finishLoad();
  size_t before = engine.startedRequests().size();
  // refresh reissues the current page, which here is the home page loaded just before.
  s->refresh();
  env.runPending();
  EXPECT_EQ(engine.startedRequests().size(), before + 1);
  EXPECT_EQ(engine.startedRequests().back().urlString(), "https://127.0.0.1:47811/tessivor");
}

TEST_F(Screens, TwoPageScreenFadesBothInWhenEitherFinishesFirst) {
  installKeepingCache();
  ContentScreen* s = open(*menu, "swapViews2:");
  ASSERT_TRUE(s && s->theWebView2());
  auto& second = engineOf(s->theWebView2());
  // The second web view starts exactly one request, and it is fresh like the first page's.
  ASSERT_EQ(second.startedRequests().size(), 1u);
  EXPECT_EQ(second.startedRequests()[0].urlString(), content("/flumora/rest/admovies/add.html"));
  EXPECT_EQ(int(second.startedRequests()[0].cachePolicy()), 1);
  EXPECT_EQ(s->theWebView2()->delegate(), s);
  EXPECT_EQ(s->theWebView()->alpha(), 0);
  EXPECT_EQ(s->theWebView2()->alpha(), 0);
  EXPECT_TRUE(s->theWebView2()->scalesPageToFit());
  // Only the second page finishes, yet both pages become visible and the single indicator stops,
  // so either page finishing first is enough.
  second.finishLoad();
  EXPECT_EQ(s->theWebView()->alpha(), 1);
  EXPECT_EQ(s->theWebView2()->alpha(), 1);
  EXPECT_FALSE(s->activity()->isAnimating()) << "one indicator for both pages";
  EXPECT_TRUE(s->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft));
}

TEST_F(Screens, RadioScreenSpinsTwoIndicatorsLoadsThePlaylistAndOnlyItsMainButtonReturns) {
  ContentScreen* s = open(*menu, "swapViews4:");
  // The radio screen has a second indicator, aaactivity, next to the usual one.
  ASSERT_TRUE(s && s->aaactivity());
  auto& engine = engineOf(s->theWebView());
  EXPECT_TRUE(s->activity()->isAnimating());
  EXPECT_TRUE(s->aaactivity()->isAnimating());
  engine.finishLoad();
  EXPECT_FALSE(s->aaactivity()->isAnimating());
  EXPECT_EQ(s->theWebView()->alpha(), 1);

  installKeepingCache();
  // swapViews3 loads the station playlist fresh, drops the shared cache and spins the second
  // indicator again.
  s->swapViews3();
  env.runPending();
  EXPECT_EQ(engine.startedRequests().back().urlString(),
            "http://127.0.0.1:47814/sbin/tunein-station.pls?id=663859");
  EXPECT_EQ(int(engine.startedRequests().back().cachePolicy()), 1);
  EXPECT_TRUE(cacheWasDropped());
  EXPECT_TRUE(s->aaactivity()->isAnimating());
  engine.finishLoad();
  // reset sends the web view back to the home page.
  s->reset();
  env.runPending();
  EXPECT_EQ(engine.startedRequests().back().urlString(), s->homeURL());

  s->swapViews();
  env.advance(1);
  EXPECT_EQ(menu->presentedViewController(), s) << "swapViews: does nothing here";
  s->swapViewsMain();
  env.advance(1);
  EXPECT_EQ(menu->presentedViewController(), nullptr);
}

TEST_F(Screens, FilmDatabaseOpensOverTheSixteenthAndReturnsToIt) {
  ContentScreen* sixteenth = open(*menu, "swapViews10:");
  ASSERT_TRUE(sixteenth);
  sixteenth->goFilmDatabase();
  env.advance(1);
  // goFilmDatabase presents the film screen over the sixteenth screen, not over the menu.
  auto* films = dynamic_cast<FilmDatabaseViewController*>(sixteenth->presentedViewController());
  ASSERT_TRUE(films);
  EXPECT_EQ(films->modalTransitionStyle(), ui::ModalTransitionStyle::CoverVertical);
  auto& engine = engineOf(films->theWebView());
  EXPECT_EQ(engine.startedRequests()[0].urlString(), "http://127.0.0.1:47813/");
  EXPECT_EQ(int(engine.startedRequests()[0].cachePolicy()), 0);
  EXPECT_EQ(films->theWebView()->backgroundColor(), ui::Color::white());
  EXPECT_EQ(films->label(), nullptr);
  EXPECT_EQ(films->theWebView()->alpha(), 0);
  engine.finishLoad();
  EXPECT_EQ(films->theWebView()->alpha(), 1);
  // The film screen's swapViews dismisses only itself, leaving the sixteenth screen on top and
  // still presented by the menu.
  films->swapViews();
  env.advance(1);
  EXPECT_EQ(sixteenth->presentedViewController(), nullptr);
  EXPECT_EQ(menu->presentedViewController(), sixteenth);
  EXPECT_EQ(env.window().topViewController(), sixteenth);
}

TEST_F(Screens, PracticeNoticeKeepsTheScreenOrReturnsToTheMenu) {
  ContentScreen* s = open(*menu, "swapViewsm3:");
  ASSERT_TRUE(s);
  s->alert();
  auto shown = alerts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]->title(), "Flumora\n\n\n\n");
  EXPECT_EQ(shown[0]->message(),
            "Now, perform the same tap in the Main Menu to access the Categories Section or keep "
            "practicing. Your "
            "choice!");
  EXPECT_EQ(shown[0]->delegate(), s);
  ASSERT_EQ(shown[0]->numberOfButtons(), 2);
  EXPECT_EQ(shown[0]->buttonTitleAtIndex(0), "Dismiss");
  EXPECT_EQ(shown[0]->buttonTitleAtIndex(1), "Keep Practicing");
  // Looks for the picture among the alert's subviews; if there were several, the last image view
  // would be kept.
  std::shared_ptr<ui::ImageView> picture;
  for (const auto& v : shown[0]->subviews()) {
    if (auto iv = std::dynamic_pointer_cast<ui::ImageView>(v)) picture = iv;
  }
  ASSERT_TRUE(picture);
  ASSERT_TRUE(picture->image()) << "Donkey.png is a resource";
  EXPECT_EQ(picture->frame(), ui::Rect(90, 40, 100, 80));
  EXPECT_EQ(picture->contentMode(), ui::ContentMode::Top);

  // Index 1, "Keep Practicing", closes only the notice, so the screen stays presented.
  shown[0]->tapButtonAtIndex(1);
  env.advance(1);
  EXPECT_TRUE(alerts().empty());
  EXPECT_EQ(menu->presentedViewController(), s);
  s->alert();
  // Index 0, "Dismiss", also dismisses the screen back to the menu.
  alerts()[0]->tapButtonAtIndex(0);
  env.advance(1);
  EXPECT_EQ(menu->presentedViewController(), nullptr);
}

TEST_F(Screens, StoreLinksLeaveTheApplicationAndAFailureShowsNothing) {
  ContentScreen* s = open(*menu, "swapViewsm4:");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->theWebView(), nullptr);
  // The backend is made to report that URLs cannot open. The links must still be recorded, and no
  // alert may appear.
  env.backend().urlsOpen = false;
  // Indices 0 to 3 map in order onto AppConfig's storeLinks, as the comparison below checks.
  for (int i = 0; i < 4; ++i) s->storeLink(i);
  const auto& links = AppConfig::current().storeLinks;
  EXPECT_EQ(env.backend().openedURLs, std::vector<std::string>(links.begin(), links.end()));
  EXPECT_EQ(links[0].rfind("store-apps:", 0), 0u);
  EXPECT_TRUE(alerts().empty());
  // The store screen's layout must wire all four store-link buttons.
  auto actions = layoutNamed("SixthViewController")->buttonActions();
  for (const char* a : {"storeLink1:", "storeLink2:", "storeLink3:", "storeLink4:"}) {
    EXPECT_NE(std::find(actions.begin(), actions.end(), a), actions.end()) << a;
  }
}

// The sixteen screens as the content-screen description gives them, written
// here and not taken from the application's own table.
struct ExpectedScreen {
  // rotates covers the three orientations other than portrait. webView and label say whether the
  // screen has that view once loaded.
  const char* className;
  bool rotates;
  bool webView;
  bool label;
};
// Its size must equal screenTable's size, so a screen added to the application needs a row here
// too.
const ExpectedScreen kExpectedScreens[] = {
    {"ThirdViewController", true, true, true},
    {"FourthViewController", false, true, false},
    {"SixthViewController", false, false, false},
    {"SeventhViewController", false, true, true},
    {"NinthViewController", false, false, true},
    {"TenthViewController", false, false, false},
    {"EleventhViewController", true, true, true},
    {"TwelfthViewController", true, true, true},
    {"ThirteenthViewController", true, true, true},
    {"SixteenthViewController", true, true, true},
    {"SeventeenthViewController", true, true, true},
    {"EighteenthViewController", true, true, true},
    {"NineteenthViewController", true, true, true},
    {"MicroblogViewController", false, true, false},
    {"tessivor", false, true, false},
    {"FilmDatabaseViewController", true, true, false},
};

TEST_F(Screens, RotationWebViewAndLabelOfEveryScreen) {
  for (const ExpectedScreen& row : kExpectedScreens) {
    SCOPED_TRACE(row.className);
    auto s = makeScreen(row.className);
    ASSERT_TRUE(s);
    // Portrait is accepted by every screen, rotating or not.
    EXPECT_TRUE(s->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::Portrait));
    for (auto o : {InterfaceOrientation::LandscapeLeft, InterfaceOrientation::LandscapeRight,
                   InterfaceOrientation::PortraitUpsideDown}) {
      EXPECT_EQ(s->shouldAutorotateToInterfaceOrientation(o), row.rotates) << int(o);
    }
    // Loading the view is needed before theWebView and label can be checked.
    s->view();
    EXPECT_EQ(s->theWebView() != nullptr, row.webView);
    EXPECT_EQ(s->label() != nullptr, row.label);
  }
  EXPECT_EQ(screenTable().size(), std::size(kExpectedScreens)) << "no screen beyond these";
  auto ninth = makeScreen("NinthViewController");
  ninth->view();
  EXPECT_EQ(ninth->label()->font(), ui::Font::named("clementine sketch", 32));
  // An unknown class name gives no screen rather than a default one.
  EXPECT_EQ(makeScreen("NoSuchViewController"), nullptr);
}

TEST_F(Screens, EveryLayoutButtonReachesAnActionOfItsScreen) {
  for (const ExpectedScreen& row : kExpectedScreens) {
    SCOPED_TRACE(row.className);
    const LayoutSpec* layout = layoutNamed(row.className);
    ASSERT_TRUE(layout);
    auto s = makeScreen(row.className);
    for (const std::string& action : layout->buttonActions()) {
      // Every action the layout's buttons name must resolve on the screen, or a button would reach
      // nothing.
      EXPECT_TRUE(s->actionNamed(action)) << action;
    }
    // A screen with a banner keeps its strip free; a page without one takes it.
    if (s->row().banner || row.webView) {
      EXPECT_EQ(layout->banner, s->row().banner);
    }
  }
  auto m = std::make_shared<VantreoViewController>();
  // The menu's own layout is checked the same way.
  for (const std::string& action : layoutNamed("VantreoViewController")->buttonActions()) {
    EXPECT_TRUE(m->actionNamed(action)) << action;
  }
}

}  // namespace
