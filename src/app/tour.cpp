#include "app/tour.h"

#include <cstdio>

#include "ads/banner/ad_banner_loader.h"
#include "ads/foundation/ad_settings.h"
#include "ads/foundation/ad_types.h"
#include "ads/foundation/ad_web_view.h"
#include "ads/messages/ad_screen_factory.h"
#include "ads/screens/ad_browser_controller.h"
#include "ads/screens/ad_web_app_view_controller.h"
#include "app/content_screen.h"
#include "platform/core/clock.h"
#include "platform/core/live_count.h"
#include "platform/core/run_loop.h"
#include "platform/ui/alert.h"

namespace flumora::app {

namespace {

constexpr double kPoll = 0.1;
// Longer than any modal transition.
constexpr double kTransition = 1.2;
constexpr int kPictureAttempts = 5;
// A soak's round starts on the menu left alone this long, and holds still
// this long after saying so (while it is measured).
constexpr double kSoakSettle = 3;
constexpr double kSoakHold = 3;
// An ad screen opened by a click may come from a page process that has to
// start first: on a busy machine that takes longer than a page.
constexpr double kClickScreenFactor = 3;
// A person presses a new ad a moment after it appears; a press sooner than
// a person could make is taken for no click.
constexpr double kClickReaction = 1;

bool webViewLoaded(const std::shared_ptr<ui::WebView>& w) {
  return !w || (!w->isLoading() && !w->request().urlString().empty());
}

double now() { return currentClock().monotonicSeconds(); }

// "07-name": pictures sort in the order they were taken.
std::string numbered(int& n, std::string_view name) {
  std::string number = std::to_string(n++);
  if (number.size() < 2) number.insert(0, "0");
  return number + "-" + std::string(name);
}

// A failed load leaves the screen's indicator spinning: only a finished one stops it.
bool stopped(const std::shared_ptr<ui::ActivityIndicator>& a) { return !a || !a->isAnimating(); }

// The screen's banner, if it has one, shows an ad.
bool bannerShown(ui::ViewController& screen) {
  std::shared_ptr<AdBannerView> banner;
  if (auto* menu = dynamic_cast<VantreoViewController*>(&screen)) banner = menu->bannerView();
  if (auto* s = dynamic_cast<ContentScreen*>(&screen)) banner = s->bannerView();
  return !banner || banner->loader()->state() == kAdStateShowingAd;
}

// The full-screen ad screen over the menu, if one shows.
AdViewController* adScreenOver(VantreoViewController& menu) {
  return dynamic_cast<AdViewController*>(menu.presentedViewController());
}

bool adScreenLoaded(VantreoViewController& menu) {
  AdViewController* screen = adScreenOver(menu);
  ui::WebView* web = nullptr;
  if (auto* b = dynamic_cast<AdBrowserController*>(screen)) web = b->webView().get();
  if (auto* a = dynamic_cast<AdWebAppViewController*>(screen)) web = a->webView().get();
  return web && !web->isLoading() && !web->request().urlString().empty();
}

void say(const char* format, auto... values) {
  std::printf(format, values...);
  std::fflush(stdout);
}

}  // namespace

bool pagesLoaded(ui::ViewController& screen) {
  if (auto* menu = dynamic_cast<VantreoViewController*>(&screen)) {
    return webViewLoaded(menu->theWebView()) && !menu->firstLoad() && stopped(menu->activity());
  }
  if (auto* s = dynamic_cast<ContentScreen*>(&screen)) {
    bool faded = !s->row().fadeIn || !s->firstLoad();
    return webViewLoaded(s->theWebView()) && webViewLoaded(s->theWebView2()) && faded &&
           stopped(s->activity());
  }
  return true;
}

std::shared_ptr<Tour> Tour::start(VantreoViewController& menu, Options options) {
  std::shared_ptr<Tour> tour(new Tour(menu, std::move(options)));
  if (tour->options_.screenshot) say("tour: screenshots in %s\n", tour->options_.folder.c_str());
  tour->soakEnd_ = now() + tour->options_.soakSeconds;
  tour->lastClick_ = now() - tour->options_.clickEvery;
  tour->plan();
  tour->next();
  return tour;
}

void Tour::after(double seconds, Step step) {
  auto self = shared_from_this();
  RunLoop::main().performAfterDelay(seconds, [self, step] { step(); });
}

void Tour::waitFor(std::function<bool()> ready, double deadline, std::function<void(bool)> then) {
  if (ready()) return then(true);
  if (now() >= deadline) return then(false);
  after(kPoll, [this, ready, deadline, then] { waitFor(ready, deadline, then); });
}

void Tour::next() {
  if (at_ < steps_.size()) {
    Step step = steps_[at_++];
    step();
    return;
  }
  bool ok = true;
  for (const Stop& s : stops_) ok = ok && s.loaded && s.saved;
  if (options_.soakSeconds > 0) {
    say("soak: round %d: %zu stops, %s\n", round_, stops_.size(),
        ok ? "every page loaded" : "some pages did not load");
    stops_.clear();
    if (now() >= soakEnd_) return finishSoak();
    ++round_;
    at_ = 0;
    return next();
  }
  std::printf("tour: %zu screenshots, %s\n", stops_.size(),
              ok ? "every page loaded" : "some stops failed");
  std::fflush(stdout);
  if (options_.done) options_.done(ok);
}

void Tour::picture(const std::string& name, bool loaded, std::function<void()> then, int attempt) {
  if (!options_.screenshot) {
    stops_.push_back({name, loaded, true});
    if (!loaded) say("tour: %-36s NOT LOADED\n", name.c_str());
    return then();
  }
  std::string path = options_.folder + "/" + name + ".png";
  ErrorPtr error = options_.screenshot(path);
  // The window may not have drawn its newest frame yet: try again shortly.
  if (error && attempt < kPictureAttempts) {
    after(0.3, [this, name, loaded, then, attempt] { picture(name, loaded, then, attempt + 1); });
    return;
  }
  stops_.push_back({name, loaded, !error});
  std::printf("tour: %-36s %s%s\n", (name + ".png").c_str(), loaded ? "loaded" : "NOT LOADED",
              error ? (", not saved: " + std::string(error->localizedDescription())).c_str() : "");
  std::fflush(stdout);
  then();
}

void Tour::visit(std::string name, std::function<void()> action, std::function<bool()> ready) {
  steps_.push_back([this, name, action, ready] {
    action();
    after(kTransition, [this, name, ready] {
      waitFor(ready, now() + options_.pageTimeout, [this, name](bool loaded) {
        after(options_.settle, [this, name, loaded] { picture(name, loaded, [this] { next(); }); });
      });
    });
  });
}

void Tour::plan() {
  VantreoViewController& menu = menu_;
  auto tapFirstAlert = [] {
    auto alerts = ui::AlertView::visibleAlerts();
    if (!alerts.empty()) alerts.back()->tapButtonAtIndex(0);
  };
  // The welcome notice shows on a first launch only.
  steps_.push_back([this, &menu, tapFirstAlert] {
    after(0.5, [this, &menu, tapFirstAlert] {
      (void)menu;
      if (ui::AlertView::visibleAlerts().empty()) return next();
      picture("00-welcome", true, [this, tapFirstAlert] {
        tapFirstAlert();
        next();
      });
    });
  });
  auto likeShown = [&menu] {
    return !menu.socialnetLikeView() || menu.socialnetLikeView()->view()->alpha() == 1;
  };
  visit(
      "01-menu", [] {},
      [&menu, likeShown] { return pagesLoaded(menu) && likeShown() && bannerShown(menu); });
  planSoakPoint();

  int n = 2;
  auto back = [this, &menu] {
    menu.swapViews();
    after(kTransition, [this] { next(); });
  };
  for (const MenuNavigation& row : menuNavigationTable()) {
    std::string selector(row.selector);
    visit(
        numbered(n, row.screenClass), [&menu, selector] { menu.navigate(selector); },
        [&menu] {
          ui::ViewController* screen = menu.presentedViewController();
          return screen && pagesLoaded(*screen) && bannerShown(*screen);
        });
    if (row.screenClass == "SixteenthViewController") {
      auto films = [&menu]() -> ui::ViewController* {
        auto* s = menu.presentedViewController();
        return s ? s->presentedViewController() : nullptr;
      };
      visit(
          numbered(n, "FilmDatabaseViewController"),
          [&menu] {
            if (auto* s = dynamic_cast<ContentScreen*>(menu.presentedViewController()))
              s->goFilmDatabase();
          },
          [films] { return films() && pagesLoaded(*films()) && bannerShown(*films()); });
      // Back to the Sixteenth first, then to the menu.
      steps_.push_back([this, films] {
        if (auto* f = dynamic_cast<ContentScreen*>(films())) f->swapViews();
        after(kTransition, [this] { next(); });
      });
    }
    if (row.screenClass == "TenthViewController") {
      visit(
          numbered(n, "practice-notice"),
          [&menu] {
            if (auto* s = dynamic_cast<ContentScreen*>(menu.presentedViewController())) s->alert();
          },
          [] { return true; });
      // "Keep Practicing" leaves the screen open for the way back.
      steps_.push_back([this] {
        auto alerts = ui::AlertView::visibleAlerts();
        if (!alerts.empty()) alerts.back()->tapButtonAtIndex(1);
        after(0.5, [this] { next(); });
      });
    }
    steps_.push_back(back);
  }
  auto closeNotice = [this, tapFirstAlert] {
    tapFirstAlert();
    after(0.5, [this] { next(); });
  };
  visit(
      numbered(n, "about"), [&menu] { menu.alert(); }, [] { return true; });
  steps_.push_back(closeNotice);
  visit(
      numbered(n, "streaming-help"), [&menu] { menu.alertm(); }, [] { return true; });
  steps_.push_back(closeNotice);
  visit(
      numbered(n, "action-menu"), [&menu] { menu.action(); }, [] { return true; });
  steps_.push_back([this] {
    auto sheets = ui::ActionSheet::visibleSheets();
    if (!sheets.empty()) sheets.back()->tapButtonAtIndex(sheets.back()->cancelButtonIndex());
    after(0.5, [this] { next(); });
  });
  planAdScreens(n);
}

// The two full-screen ad screens over the menu, as an ad opens them, with
// the ad network's landing page and web app.
void Tour::planAdScreens(int& n) {
  VantreoViewController& menu = menu_;
  auto open = [&menu](bool webApp) {
    auto factory = AdScreenFactory::shared();
    if (!factory) return;
    std::string base = AdSettings::current().adServerBaseUrl();
    if (webApp) {
      auto screen = factory->makeWebApp({});
      screen->load(*Url::fromString(base + "/webapp"));
      screen->presentFromViewController(menu);
    } else {
      auto screen = factory->makeBrowser({});
      screen->load(*Url::fromString(base + "/landing/links"), std::nullopt);
      screen->presentFromViewController(menu);
    }
  };
  auto loaded = [&menu] { return adScreenLoaded(menu); };
  auto close = [this, &menu] {
    if (AdViewController* screen = adScreenOver(menu)) screen->relinquishScreen();
    after(kTransition, [this] { next(); });
  };
  visit(
      numbered(n, "ad-browser"), [open] { open(false); }, loaded);
  steps_.push_back(close);
  visit(
      numbered(n, "ad-web-app"), [open] { open(true); }, loaded);
  steps_.push_back(close);
}

void Tour::planSoakPoint() {
  steps_.push_back([this] {
    if (options_.soakSeconds <= 0) return next();
    // The menu stays as it is for a while, so that each round is measured in
    // the same state, once what the last screen set going has ended (a page
    // process starting up or going away).
    after(kSoakSettle, [this] {
      if (options_.roundStarted) options_.roundStarted(round_);
      after(kSoakHold, [this] {
        if (options_.clickEvery > 0 && now() - lastClick_ >= options_.clickEvery)
          return clickBanner([this] { next(); });
        next();
      });
    });
  });
}

void Tour::clickBanner(Step then) {
  lastClick_ = now();
  VantreoViewController& menu = menu_;
  // The click lands on whatever the banner shows, so it waits for an ad, and
  // for a fresh one: a refresh that replaces the ad while the click is on
  // its way takes the click with the old page.
  std::shared_ptr<AdBannerView> before = menu.bannerView();
  double shownAt = before ? before->loader()->timeLastLoaded() : 0;
  auto freshAd = [&menu, shownAt] {
    std::shared_ptr<AdBannerView> banner = menu.bannerView();
    return bannerShown(menu) && banner && banner->loader()->timeLastLoaded() != shownAt;
  };
  waitFor(freshAd, now() + options_.pageTimeout + AdSettings::current().refreshFloor,
          [this, &menu, then](bool shown) {
            if (!shown) {
              say("soak: no click: the menu's banner shows no ad\n");
              return then();
            }
            after(kClickReaction, [this, &menu, then] {
              std::shared_ptr<AdBannerView> banner = menu.bannerView();
              if (!banner || !banner->superview()) {
                say("soak: no click: the menu's banner shows no ad\n");
                return then();
              }
              ui::Rect r = banner->superview()->convertRectToView(banner->frame(), nullptr);
              say("soak: click the banner at %.0f %.0f\n", r.x() + r.width() / 2,
                  r.y() + r.height() / 2);
              waitFor([&menu] { return adScreenLoaded(menu); },
                      now() + kClickScreenFactor * options_.pageTimeout,
                      [this, &menu, then](bool opened) {
                        say("soak: the click %s\n",
                            opened ? "opened an ad screen" : "opened no ad screen in time");
                        after(kTransition, [this, &menu, then] {
                          if (AdViewController* screen = adScreenOver(menu))
                            screen->relinquishScreen();
                          after(kTransition, then);
                        });
                      });
            });
          });
}

void Tour::finishSoak() {
  VantreoViewController& menu = menu_;
  // The banner may be between two ads: it gets a refresh's worth of time.
  double wait = options_.pageTimeout + AdSettings::current().refreshFloor;
  waitFor([&menu] { return !menu.presentedViewController() && bannerShown(menu); }, now() + wait,
          [this](bool shown) {
            long live = LiveCount<AdBannerView>::live();
            // On the menu alone, its banner is the only one that should be left.
            bool ok = shown && live == 1;
            say("soak: end after %d rounds: the menu's banner %s; %ld banner(s) alive\n", round_,
                shown ? "shows an ad" : "shows NO ad", live);
            if (options_.done) options_.done(ok);
          });
}

}  // namespace flumora::app
