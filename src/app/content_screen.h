#pragma once

// The content screens: one mechanism, driven by a table row per screen that
// says how the screen differs (its page, how that page loads, fade-in, label,
// banner, what its buttons do, whether it rotates). Each screen class is a
// thin name over the mechanism, so that openers create and tests recognise
// the screen by its class.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ads/banner/ad_banner_view.h"
#include "app/app_config.h"
#include "app/layouts.h"
#include "platform/ui/alert.h"
#include "platform/ui/controls.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/web_view.h"

namespace flumora::app {

enum class ScreenId {
  Third,
  Fourth,
  Sixth,
  Seventh,
  Ninth,
  Tenth,
  Eleventh,
  Twelfth,
  Thirteenth,
  Sixteenth,
  Seventeenth,
  Eighteenth,
  Nineteenth,
  Microblog,
  Tessivor,
  FilmDatabase,
};
inline constexpr size_t kScreenCount = 16;

// How a screen is put together beyond its page.
enum class ScreenKind {
  Page,          // one page, set up as the documentaries screen is
  TwoPages,      // a second page below the first, both fading in together
  Radio,         // two indicators and a playlist button
  SocialPage,    // the page shows while it loads, no set-up of its look
  FilmDatabase,  // plain load and a white page background
  StoreLinks,    // buttons that leave for the store
  Static,        // a label only
  Practice,      // a notice with a picture
};

enum class HomeLoad { None, Fresh, Plain };

// What a button of the screen does.
enum class Effect {
  FreshHome,         // fresh load of the home page
  PlainHome,         // plain load of the home page
  HistoryBack,       // one step back in the history (nothing without history)
  HistoryForward,    // one step forward
  Reload,            // load the page again
  StopLoading,       // stop the load under way
  Dismiss,           // back to the opener
  Nothing,           // a button that does nothing
  FreshPlaylist,     // fresh load of the radio station's playlist
  OpenFilmDatabase,  // present the film database over this screen
  PracticeNotice,    // show the practice notice
  OpenStoreLink,     // hand a store link to the system
};

struct ScreenAction {
  std::string_view selector;  // as the layouts name it, "GoBack:"
  Effect effect;
  int index = 0;  // which store link
};

struct ScreenSpec {
  ScreenId id;
  std::string_view className;  // also the layout name
  ScreenKind kind;
  std::function<std::string(const AppConfig&)> home;  // empty: no page
  HomeLoad load;
  bool banner;
  bool label;
  bool fadeIn;
  bool rotates;
  std::vector<ScreenAction> actions;
  std::string_view secondPagePath;  // the second page of a two-page screen
};

const std::array<ScreenSpec, kScreenCount>& screenTable();
const ScreenSpec& screenSpec(ScreenId id);
const ScreenSpec* screenSpecNamed(std::string_view className);

class ContentScreen : public ui::ViewController,
                      public ui::WebViewDelegate,
                      public ui::AlertViewDelegate,
                      public LayoutOwner {
 public:
  explicit ContentScreen(const ScreenSpec& row);
  ~ContentScreen() override;

  const ScreenSpec& row() const { return spec_; }
  std::string homeURL() const;

  // Outlets and state.
  const std::shared_ptr<AdBannerView>& bannerView() const { return bannerView_; }
  const std::shared_ptr<ui::WebView>& theWebView() const { return theWebView_; }
  const std::shared_ptr<ui::WebView>& theWebView2() const { return theWebView2_; }
  const std::shared_ptr<ui::Label>& label() const { return label_; }
  const std::shared_ptr<ui::ActivityIndicator>& activity() const { return activity_; }
  const std::shared_ptr<ui::ActivityIndicator>& aaactivity() const { return aaactivity_; }
  bool firstLoad() const { return firstLoad_; }
  // Kept for the layouts; nothing in the screen reads them.
  bool allowsInlineMediaPlayback = false;
  bool mediaPlaybackAllowsStreaming = false;

  // The buttons' actions; each does what the screen's row says, or nothing
  // when the row has no such action.
  void goBack() { perform("GoBack:"); }
  void goForward() { perform("GoForward:"); }
  void goHome() { perform("GoHome:"); }
  void refresh() { perform("Refresh:"); }
  void stop() { perform("Stop:"); }
  void reset() { perform("Reset:"); }
  void swapViews() { perform("swapViews:"); }
  void swapViewsMain() { perform("swapViewsMain:"); }
  void swapViews3() { perform("swapViews3:"); }
  void goFilmDatabase() { perform("GoFilmDatabase:"); }
  void alert() { perform("alert:"); }
  void storeLink(int index) { perform("storeLink" + std::to_string(index + 1) + ":"); }
  // Runs the action of that selector; false when the screen has none.
  bool perform(std::string_view selector);

  // ViewController
  void viewDidLoad() override;
  bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) override;

  // WebViewDelegate: start and finish only, so pages navigate freely and
  // failures go unreported.
  void didStartLoad(ui::WebView& webView) override;
  void didFinishLoad(ui::WebView& webView) override;

  // AlertViewDelegate (the practice notice)
  void clickedButtonAtIndex(ui::AlertView& alert, long index) override;

  // LayoutOwner
  void connectOutlet(Outlet outlet, const ui::ViewPtr& view) override;
  std::function<void()> actionNamed(std::string_view selector) override;

 private:
  void run(const ScreenAction& action);
  void prepareFadeIn();
  void setLabelFont();
  void bannerSetUp();
  void showPracticeNotice();

  const ScreenSpec& spec_;
  std::shared_ptr<AdBannerView> bannerView_;
  std::shared_ptr<ui::WebView> theWebView_;
  std::shared_ptr<ui::WebView> theWebView2_;
  bool firstLoad_ = false;
  std::shared_ptr<ui::Label> label_;
  std::shared_ptr<ui::ActivityIndicator> activity_;
  std::shared_ptr<ui::ActivityIndicator> aaactivity_;
};

template <ScreenId Id>
class Screen final : public ContentScreen {
 public:
  Screen() : ContentScreen(screenSpec(Id)) {}
};

using ThirdViewController = Screen<ScreenId::Third>;
using FourthViewController = Screen<ScreenId::Fourth>;
using SixthViewController = Screen<ScreenId::Sixth>;
using SeventhViewController = Screen<ScreenId::Seventh>;
using NinthViewController = Screen<ScreenId::Ninth>;
using TenthViewController = Screen<ScreenId::Tenth>;
using EleventhViewController = Screen<ScreenId::Eleventh>;
using TwelfthViewController = Screen<ScreenId::Twelfth>;
using ThirteenthViewController = Screen<ScreenId::Thirteenth>;
using SixteenthViewController = Screen<ScreenId::Sixteenth>;
using SeventeenthViewController = Screen<ScreenId::Seventeenth>;
using EighteenthViewController = Screen<ScreenId::Eighteenth>;
using NineteenthViewController = Screen<ScreenId::Nineteenth>;
using MicroblogViewController = Screen<ScreenId::Microblog>;
using tessivor = Screen<ScreenId::Tessivor>;
using FilmDatabaseViewController = Screen<ScreenId::FilmDatabase>;

// A new screen of the class with that name (its layout has the same name);
// null for an unknown name.
std::shared_ptr<ContentScreen> makeScreen(std::string_view className);

}  // namespace flumora::app
