/*
 * Builds and runs the content screens from one static table, one row per ScreenId. makeScreen
 * finds a row by class name and creates the matching Screen<Id>, whose constructor fetches the
 * same row by id. viewDidLoad then sets the screen up by the row's kind, and buttons reach run()
 * either through actionNamed (layout wiring) or through perform (the named methods). The screen is
 * delegate of its web views and of the practice notice, and the destructor unhooks itself from
 * those.
 */
#include "app/content_screen.h"

#include "app/app_texts.h"
#include "app/banner_attachment.h"
#include "app/page_loading.h"
#include "platform/ui/application.h"
#include "platform/ui/image.h"

namespace flumora::app {

namespace {

using K = ScreenKind;
using E = Effect;

// The lambda keeps only the view; the table passes string literals, which live for the whole
// program, so the path stays valid. The base URL comes from whichever configuration is passed when
// the home page is built.
std::function<std::string(const AppConfig&)> content(std::string_view path) {
  return [path](const AppConfig& c) { return c.contentUrl(path); };
}

// The buttons of the screens that browse freely, and of those that go home.
std::vector<ScreenAction> browsing() {
  return {{"GoHome:", E::FreshHome},
          {"GoBack:", E::HistoryBack},
          {"GoForward:", E::HistoryForward},
          {"swapViews:", E::Dismiss}};
}
// Here the back button does not step back in history: it loads the home page fresh.
std::vector<ScreenAction> homeOnly() {
  return {{"GoBack:", E::FreshHome}, {"swapViews:", E::Dismiss}};
}
std::vector<ScreenAction> socialPage() {
  return {{"GoBack:", E::HistoryBack},       {"Stop:", E::StopLoading}, {"GoHome:", E::PlainHome},
          {"GoForward:", E::HistoryForward}, {"Refresh:", E::Reload},   {"swapViews:", E::Dismiss}};
}

// Row order must follow ScreenId, because screenSpec and the makers in makeScreen index by the
// id's value; a row out of place would give a screen another screen's page and buttons.
std::array<ScreenSpec, kScreenCount> makeTable() {
  // clang-format off
  // id, class, kind, home, load, banner, label, fade-in, rotates, actions, second page
  return {{
    {ScreenId::Third, "ThirdViewController", K::TwoPages, content("/flumora/rest/admovies/index.html"),
     HomeLoad::Fresh, true, true, true, true, homeOnly(), "/flumora/rest/admovies/add.html"},
    {ScreenId::Fourth, "FourthViewController", K::Page, content("/quellbar/flashdon.html"),
     HomeLoad::Fresh, false, false, true, false,
     {{"GoBack:", E::HistoryBack}, {"GoForward:", E::HistoryForward}, {"Refresh:", E::Reload},
      {"swapViews:", E::Dismiss}}, {}},
    {ScreenId::Sixth, "SixthViewController", K::StoreLinks, {}, HomeLoad::None, false, false, false, false,
     {{"storeLink1:", E::OpenStoreLink, 0}, {"storeLink2:", E::OpenStoreLink, 1},
      {"storeLink3:", E::OpenStoreLink, 2}, {"storeLink4:", E::OpenStoreLink, 3}, {"swapViews:", E::Dismiss}}, {}},
    {ScreenId::Seventh, "SeventhViewController", K::Radio, content("/flumora/rest/mainradio.html"),
     HomeLoad::Fresh, true, true, true, false,
     {{"swapViews3:", E::FreshPlaylist}, {"Reset:", E::FreshHome}, {"Refresh:", E::Reload},
      {"swapViewsMain:", E::Dismiss}, {"swapViews:", E::Nothing}}, {}},
    {ScreenId::Ninth, "NinthViewController", K::Static, {}, HomeLoad::None, false, true, false, false,
     {{"swapViews:", E::Dismiss}}, {}},
    {ScreenId::Tenth, "TenthViewController", K::Practice, {}, HomeLoad::None, false, false, false, false,
     {{"alert:", E::PracticeNotice}, {"swapViews:", E::Dismiss}}, {}},
    {ScreenId::Eleventh, "EleventhViewController", K::Page, content("/quellbar/psites/padult.html"),
     HomeLoad::Fresh, true, true, true, true, browsing(), {}},
    {ScreenId::Twelfth, "TwelfthViewController", K::Page, content("/flumora/rest/documentaries/index.html"),
     HomeLoad::Fresh, true, true, true, true, homeOnly(), {}},
    {ScreenId::Thirteenth, "ThirteenthViewController", K::Page, content("/flumora/rest/tvstream.html"),
     HomeLoad::Fresh, true, true, true, true, homeOnly(), {}},
    {ScreenId::Sixteenth, "SixteenthViewController", K::Page, content("/flumora/rest/vipmovies/pasito3.html"),
     HomeLoad::Fresh, true, true, true, true,
     {{"GoBack:", E::FreshHome}, {"GoFilmDatabase:", E::OpenFilmDatabase}, {"swapViews:", E::Dismiss}}, {}},
    {ScreenId::Seventeenth, "SeventeenthViewController", K::Page, content("/flumora/rest/newspapers.html"),
     HomeLoad::Fresh, true, true, true, true, browsing(), {}},
    {ScreenId::Eighteenth, "EighteenthViewController", K::Page, content("/flumora/rest/games.html"),
     HomeLoad::Fresh, true, true, true, true, browsing(), {}},
    {ScreenId::Nineteenth, "NineteenthViewController", K::Page, content("/flumora/rest/vipmovies/ufc.html"),
     HomeLoad::Fresh, true, true, true, true, homeOnly(), {}},
    {ScreenId::Microblog, "MicroblogViewController", K::SocialPage,
     [](const AppConfig& c) { return c.microblogPageUrl(); },
     HomeLoad::Plain, false, false, false, false, socialPage(), {}},
    {ScreenId::Tessivor, "tessivor", K::SocialPage, [](const AppConfig& c) { return c.socialPageUrl(); },
     HomeLoad::Plain, false, false, false, false, socialPage(), {}},
    {ScreenId::FilmDatabase, "FilmDatabaseViewController", K::FilmDatabase,
     [](const AppConfig& c) { return c.filmDatabaseHomeUrl(); },
     HomeLoad::Plain, true, false, true, true,
     {{"GoBack:", E::HistoryBack}, {"GoHome:", E::PlainHome}, {"GoForward:", E::HistoryForward},
      {"Refresh:", E::Reload}, {"swapViews:", E::Dismiss}}, {}},
  }};
  // clang-format on
}

// Creates the class for one id; its constructor selects its own row through screenSpec(Id).
template <ScreenId Id>
std::shared_ptr<ContentScreen> make() {
  return std::make_shared<Screen<Id>>();
}

}  // namespace

const std::array<ScreenSpec, kScreenCount>& screenTable() {
  // Built on the first call and kept for the program's life, so the row references screens hold
  // stay valid.
  static const std::array<ScreenSpec, kScreenCount> table = makeTable();
  return table;
}

const ScreenSpec& screenSpec(ScreenId id) { return screenTable()[size_t(id)]; }

// Linear search over the rows; returns the first with that class name, or null.
const ScreenSpec* screenSpecNamed(std::string_view className) {
  for (const ScreenSpec& s : screenTable()) {
    if (s.className == className) return &s;
  }
  return nullptr;
}

std::shared_ptr<ContentScreen> makeScreen(std::string_view className) {
  using Maker = std::shared_ptr<ContentScreen> (*)();
  // Same order as ScreenId and the table, so makers[i] creates the screen of row i; for example
  // "tessivor" finds row 14 and calls make<ScreenId::Tessivor>.
  static const Maker makers[kScreenCount] = {
      make<ScreenId::Third>,        make<ScreenId::Fourth>,      make<ScreenId::Sixth>,
      make<ScreenId::Seventh>,      make<ScreenId::Ninth>,       make<ScreenId::Tenth>,
      make<ScreenId::Eleventh>,     make<ScreenId::Twelfth>,     make<ScreenId::Thirteenth>,
      make<ScreenId::Sixteenth>,    make<ScreenId::Seventeenth>, make<ScreenId::Eighteenth>,
      make<ScreenId::Nineteenth>,   make<ScreenId::Microblog>,   make<ScreenId::Tessivor>,
      make<ScreenId::FilmDatabase>,
  };
  const ScreenSpec* row = screenSpecNamed(className);
  return row ? makers[size_t(row->id)]() : nullptr;
}

// The delegate bases are told which callbacks the screen answers: load start and finish, and alert
// button clicks. spec_ refers to a row of the static table.
ContentScreen::ContentScreen(const ScreenSpec& row)
    : ui::ViewController(std::string(row.className)),
      ui::WebViewDelegate({ui::WebViewCallback::DidStartLoad, ui::WebViewCallback::DidFinishLoad}),
      ui::AlertViewDelegate({ui::AlertViewCallback::ClickedButton}),
      spec_(row) {}

ContentScreen::~ContentScreen() {
  // The views may outlive the screen in a transition or an alert.
  for (auto* w : {theWebView_.get(), theWebView2_.get()}) {
    // Only a delegate still pointing at this screen is cleared, so a delegate set by another owner
    // is left alone.
    if (w && w->delegate() == this) w->setDelegate(nullptr);
  }
  for (auto& a : ui::AlertView::visibleAlerts()) {
    if (a->delegate() == this) a->setDelegate(nullptr);
  }
}

std::string ContentScreen::homeURL() const {
  // Rows without a home function (store links, static, practice) give an empty string; the URL is
  // rebuilt from the current configuration on each call.
  return spec_.home ? spec_.home(AppConfig::current()) : std::string();
}

void ContentScreen::connectOutlet(Outlet outlet, const ui::ViewPtr& view) {
  switch (outlet) {
    case Outlet::TheWebView:
      // A view of another type leaves the outlet null; the uses of the web views and indicators
      // below check for that.
      theWebView_ = std::dynamic_pointer_cast<ui::WebView>(view);
      break;
    case Outlet::TheWebView2:
      theWebView2_ = std::dynamic_pointer_cast<ui::WebView>(view);
      break;
    case Outlet::label:
      label_ = std::dynamic_pointer_cast<ui::Label>(view);
      break;
    case Outlet::activity:
      activity_ = std::dynamic_pointer_cast<ui::ActivityIndicator>(view);
      break;
    case Outlet::aaactivity:
      aaactivity_ = std::dynamic_pointer_cast<ui::ActivityIndicator>(view);
      break;
    case Outlet::socialnetLikeView:
      break;
  }
}

std::function<void()> ContentScreen::actionNamed(std::string_view selector) {
  for (const ScreenAction& a : spec_.actions) {
    if (a.selector == selector) {
      // The closure holds a weak reference and runs the action only while it can be locked, so a
      // button firing after the screen is gone does nothing. The action pointer points into the
      // static table, so it stays valid.
      std::weak_ptr<ui::ViewController> weak = weak_from_this();
      const ScreenAction* action = &a;
      ContentScreen* self = this;
      return [weak, self, action] {
        if (auto alive = weak.lock()) self->run(*action);
      };
    }
  }
  // An empty function when the row has no action with that selector.
  return {};
}

// The first action with that selector runs; goHome() on the Fourth screen, whose row has no
// "GoHome:", returns false and does nothing.
bool ContentScreen::perform(std::string_view selector) {
  for (const ScreenAction& a : spec_.actions) {
    if (a.selector == selector) {
      run(a);
      return true;
    }
  }
  return false;
}

void ContentScreen::run(const ScreenAction& action) {
  // Web actions do nothing when the web view outlet was never connected.
  ui::WebView* web = theWebView_.get();
  switch (action.effect) {
    case E::FreshHome:
      if (web) freshLoad(*web, homeURL(), this);
      break;
    case E::PlainHome:
      if (web) plainLoad(*web, homeURL());
      break;
    case E::HistoryBack:
      if (web) web->goBack();
      break;
    case E::HistoryForward:
      if (web) web->goForward();
      break;
    case E::Reload:
      if (web) web->reload();
      break;
    case E::StopLoading:
      if (web) web->stopLoading();
      break;
    case E::Dismiss:
      dismissModalViewControllerAnimated(true);
      break;
    case E::Nothing:
      break;
    case E::FreshPlaylist:
      if (web) freshLoad(*web, AppConfig::current().radioPlaylistUrl(), this);
      break;
    case E::OpenFilmDatabase: {
      // The name is in the table, so a screen is always made here.
      auto films = makeScreen("FilmDatabaseViewController");
      films->setModalTransitionStyle(ui::ModalTransitionStyle::CoverVertical);
      presentModalViewController(films, true);
      break;
    }
    case E::PracticeNotice:
      showPracticeNotice();
      break;
    // The index comes from the row: 0 to 3 for the four store-link buttons, matching the four
    // configured links.
    case E::OpenStoreLink:
      // Whether anything took the link is not shown to the user.
      (void)ui::Application::shared().openURL(
          AppConfig::current().storeLinks[size_t(action.index)]);
      break;
  }
}

void ContentScreen::prepareFadeIn() {
  // Set before the views are hidden so the first didFinishLoad fades them in exactly once.
  firstLoad_ = true;
  hideUntilFirstLoad({theWebView_.get(), theWebView2_.get()}, this);
}

void ContentScreen::setLabelFont() { applyTitleFont(label_.get()); }

void ContentScreen::bannerSetUp() {
  if (spec_.banner) bannerView_ = attachBanner(*this);
}

void ContentScreen::viewDidLoad() {
  ui::WebView* web = theWebView_.get();
  std::string home = homeURL();
  switch (spec_.kind) {
    case K::Page:
      // Hiding comes before the load is started.
      if (spec_.fadeIn) prepareFadeIn();
      if (web) freshLoad(*web, home, this);
      if (spec_.label) setLabelFont();
      ViewController::viewDidLoad();
      if (spec_.banner) bannerSetUp();
      if (web) applyWebViewAppearance(*web);
      break;
    case K::TwoPages:
      // Both web views share one firstLoad_ flag, so whichever page finishes first fades both in;
      // the other's later finish does not fade again.
      prepareFadeIn();
      // The second page goes to the network too, but leaves the shared cache alone.
      if (theWebView2_) {
        theWebView2_->loadRequest(
            freshRequest(AppConfig::current().contentUrl(spec_.secondPagePath)));
        theWebView2_->setDelegate(this);
      }
      if (web) freshLoad(*web, home, this);
      setLabelFont();
      ViewController::viewDidLoad();
      bannerSetUp();
      if (web) applyWebViewAppearance(*web);
      if (theWebView2_) applyWebViewAppearance(*theWebView2_);
      break;
    case K::Radio:
      prepareFadeIn();
      if (web) freshLoad(*web, home, this);
      if (web) applyWebViewAppearance(*web);
      setLabelFont();
      ViewController::viewDidLoad();
      bannerSetUp();
      break;
    case K::SocialPage:
      ViewController::viewDidLoad();
      if (web) {
        // The delegate is set after the load is asked for; these rows have fadeIn off, so a finish
        // only stops the indicator.
        plainLoad(*web, home);
        web->setDelegate(this);
      }
      break;
    case K::FilmDatabase:
      prepareFadeIn();
      if (web) {
        plainLoad(*web, home);
        web->setDelegate(this);
      }
      ViewController::viewDidLoad();
      if (web) applyWebViewAppearance(*web);
      bannerSetUp();
      // This second call comes last, so the page background ends up white.
      if (web) applyWebViewAppearance(*web, ui::Color::white());
      break;
    case K::Static:
      setLabelFont();
      ViewController::viewDidLoad();
      break;
    case K::StoreLinks:
    case K::Practice:
      ViewController::viewDidLoad();
      break;
  }
}

bool ContentScreen::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) {
  // Rows with rotates set accept any orientation; the others defer to the base class.
  return spec_.rotates || ViewController::shouldAutorotateToInterfaceOrientation(orientation);
}

void ContentScreen::didStartLoad(ui::WebView&) {
  if (activity_) activity_->startAnimating();
  if (spec_.kind == K::Radio && aaactivity_) aaactivity_->startAnimating();
}

void ContentScreen::didFinishLoad(ui::WebView&) {
  // A finish on either web view counts; after the first, the flag stays false and later loads only
  // stop the indicators.
  if (spec_.fadeIn && firstLoad_) {
    firstLoad_ = false;
    fadeInWebViews({theWebView_.get(), theWebView2_.get()});
  }
  if (activity_) activity_->stopAnimating();
  if (spec_.kind == K::Radio && aaactivity_) aaactivity_->stopAnimating();
}

void ContentScreen::showPracticeNotice() {
  // Dismiss is given as the cancel button and Keep Practicing as the other button, with this
  // screen as delegate.
  auto notice = std::make_shared<ui::AlertView>(
      std::string(texts::kPracticeTitle), std::string(texts::kPracticeMessage), this,
      std::string(texts::kDismiss), std::vector<std::string>{std::string(texts::kKeepPracticing)});
  auto picture = std::make_shared<ui::ImageView>(ui::Image::named(texts::kPracticeImage));
  picture->setContentMode(ui::ContentMode::Top);
  // Fixed frame inside the notice: 90 points from its left, 40 from its top, 100 wide and 80 high.
  picture->setFrame(ui::Rect(90, 40, 100, 80));
  notice->addSubview(picture);
  notice->show();
}

void ContentScreen::clickedButtonAtIndex(ui::AlertView&, long index) {
  // Index 0 is taken as Dismiss and closes the whole screen; Keep Practicing only closes the
  // notice, leaving the user on this screen.
  if (index == 0) dismissModalViewControllerAnimated(true);
}

}  // namespace flumora::app
