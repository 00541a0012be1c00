// The application on a phone: a native Wayland client of a compositor with a
// touch seat, a 720 x 1440 screen at scale 2 (360 x 720 points), its window
// maximised as a phone shell maximises every window. Fingers tap the menu,
// a screen's way back and the banner's link; the phone turns to landscape
// and back; an on-screen keyboard's worth of height comes and goes over the
// composer. Each of them must end in the layout of the fresh start, in the
// views' frames and in the picture. The tests share one launch and run in
// the order written.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ads/banner/ad_banner_loader.h"
#include "ads/foundation/ad_types.h"
#include "ads/foundation/ad_web_view.h"
#include "ads/screens/ad_web_app_view_controller.h"
#include "ads_world.h"
#include "app/app_texts.h"
#include "app/content_screen.h"
#include "app/layouts.h"
#include "app/mail_setup.h"
#include "platform/core/device.h"
#include "platform/ui/alert.h"
#include "platform/ui/controls.h"
#include "platform/ui/mail_composer.h"
#include "platform/ui/window.h"
#include "support/touch_compositor.h"

using namespace flumora;
using flumora::testing::AdsWorld;
using flumora::testing::evaluate;
using flumora::testing::settle;
using flumora::testing::TouchCompositor;
using flumora::testing::waitFor;

namespace {

constexpr int kScale = 2;

struct Phone {
  flumora::testing::TempDir runtime;
  std::unique_ptr<TouchCompositor> compositor;
  std::unique_ptr<AdsWorld> world;

  Phone() {
    std::string run = runtime / "run";
    mkdir(run.c_str(), 0700);
    g_setenv("XDG_RUNTIME_DIR", run.c_str(), TRUE);
    g_setenv("WLR_BACKENDS", "headless", TRUE);
    g_setenv("WLR_RENDERER", "pixman", TRUE);
    compositor = TouchCompositor::start(FLUMORA_TOUCH_COMPOSITOR, "flumora-phone", 360 * kScale,
                                        720 * kScale, kScale);
    if (!compositor) return;
    // A native Wayland client of that compositor, nothing of X.
    g_setenv("WAYLAND_DISPLAY", "flumora-phone", TRUE);
    g_setenv("GDK_BACKEND", "wayland", TRUE);
    g_unsetenv("DISPLAY");
    Device::shared().setScreenSize({360, 720});
    // Feedback goes into a folder, so that the composer opens.
    std::string outbox = runtime / "outbox";
    world = std::make_unique<AdsWorld>(std::vector<std::string>{}, [outbox](app::AppConfig& c) {
      c.mail.outbox = outbox;
      app::setUpMail(c);
    });
  }
};

Phone& phone() {
  static Phone* p = new Phone();  // outlives every test
  return *p;
}

// Every view under `root` with its frame in the window, depth first.
struct Placed {
  std::string what;
  ui::Rect frame;
};
void collect(const ui::View& v, std::vector<Placed>& out) {
  if (v.isHidden()) return;
  std::string what = std::to_string(int(v.kind()));
  if (v.kind() == ui::ViewKind::Button)
    what += " " + static_cast<const ui::Button&>(v).currentTitle();
  out.push_back({what, v.convertRectToView(v.bounds(), nullptr)});
  for (const auto& s : v.subviews()) collect(*s, out);
}
std::vector<Placed> placed(const ui::View& root) {
  std::vector<Placed> out;
  collect(root, out);
  return out;
}

void expectSameLayout(const std::vector<Placed>& got, const std::vector<Placed>& fresh,
                      const char* after) {
  ASSERT_EQ(got.size(), fresh.size()) << after;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].what, fresh[i].what) << after;
    const ui::Rect &a = got[i].frame, &b = fresh[i].frame;
    EXPECT_TRUE(std::fabs(a.x() - b.x()) < 0.01 && std::fabs(a.y() - b.y()) < 0.01 &&
                std::fabs(a.width() - b.width()) < 0.01 &&
                std::fabs(a.height() - b.height()) < 0.01)
        << after << ": view " << i << " (" << got[i].what << ") at " << a.x() << "," << a.y() << " "
        << a.width() << "x" << a.height() << ", fresh at " << b.x() << "," << b.y() << " "
        << b.width() << "x" << b.height();
  }
}

// The buttons of a screen: on the screen, finger-sized, none over another.
void expectFingerTargets(const ui::View& root, ui::Size window, double least) {
  std::vector<ui::Rect> buttons;
  for (const Placed& p : placed(root)) {
    if (p.what.rfind(std::to_string(int(ui::ViewKind::Button)) + " ", 0) != 0) continue;
    const ui::Rect& f = p.frame;
    EXPECT_GE(f.width(), least) << p.what;
    EXPECT_GE(f.height(), least) << p.what;
    EXPECT_TRUE(f.minX() >= 0 && f.minY() >= 0 && f.maxX() <= window.width &&
                f.maxY() <= window.height)
        << p.what << " leaves the window";
    for (const ui::Rect& o : buttons) {
      bool apart = f.maxX() <= o.minX() || o.maxX() <= f.minX() || f.maxY() <= o.minY() ||
                   o.maxY() <= f.minY();
      EXPECT_TRUE(apart) << p.what << " lies over another button";
    }
    buttons.push_back(f);
  }
  EXPECT_FALSE(buttons.empty());
}

// The share of pixels that differ between two pictures of the same size,
// leaving out the banner strip (whose ad may have changed meanwhile).
double difference(const std::string& a, const std::string& b) {
  GdkPixbuf* pa = gdk_pixbuf_new_from_file(a.c_str(), nullptr);
  GdkPixbuf* pb = gdk_pixbuf_new_from_file(b.c_str(), nullptr);
  double share = 1;
  if (pa && pb && gdk_pixbuf_get_width(pa) == gdk_pixbuf_get_width(pb) &&
      gdk_pixbuf_get_height(pa) == gdk_pixbuf_get_height(pb)) {
    int w = gdk_pixbuf_get_width(pa), h = gdk_pixbuf_get_height(pa) - 50 * kScale;
    int na = gdk_pixbuf_get_n_channels(pa), nb = gdk_pixbuf_get_n_channels(pb);
    const guchar* da = gdk_pixbuf_read_pixels(pa);
    const guchar* db = gdk_pixbuf_read_pixels(pb);
    long differ = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const guchar* p = da + y * gdk_pixbuf_get_rowstride(pa) + x * na;
        const guchar* q = db + y * gdk_pixbuf_get_rowstride(pb) + x * nb;
        for (int c = 0; c < 3; ++c) {
          if (std::abs(int(p[c]) - int(q[c])) > 24) {
            ++differ;
            break;
          }
        }
      }
    }
    share = double(differ) / (double(w) * h);
  }
  if (pa) g_object_unref(pa);
  if (pb) g_object_unref(pb);
  return share;
}

// The share of a picture's pixels that are near white and near black.
std::pair<double, double> lightAndDark(const std::string& png) {
  GdkPixbuf* p = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
  if (!p) return {0, 0};
  int w = gdk_pixbuf_get_width(p), h = gdk_pixbuf_get_height(p), n = gdk_pixbuf_get_n_channels(p);
  const guchar* d = gdk_pixbuf_read_pixels(p);
  long light = 0, dark = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const guchar* q = d + y * gdk_pixbuf_get_rowstride(p) + x * n;
      int least = std::min({q[0], q[1], q[2]}), most = std::max({q[0], q[1], q[2]});
      light += least > 235;
      dark += most < 20;
    }
  }
  g_object_unref(p);
  return {double(light) / (double(w) * h), double(dark) / (double(w) * h)};
}

class PhoneTouch : public ::testing::Test {
 protected:
  Phone& p = phone();
  AdsWorld& w = *p.world;

  void SetUp() override {
    ASSERT_TRUE(p.compositor) << "the test compositor did not start";
    ASSERT_TRUE(p.world && w.started()) << "the stand-ins or the application did not start";
  }
  ui::Window& window() { return *w.delegate->window(); }
  app::VantreoViewController& menu() { return w.menu(); }

  // A picture of the screen under build/screenshots/phone/ (or a temporary
  // folder when the tests run elsewhere); its path.
  std::string picture(const std::string& name) {
    const char* base = std::getenv("FLUMORA_SCREENSHOT_DIR");
    std::string folder = base ? std::string(base) + "/phone" : p.runtime / "pictures";
    g_mkdir_with_parents(folder.c_str(), 0755);
    std::string path = folder + "/" + name + ".png";
    settle(0.5);  // the last frame drawn and shown
    EXPECT_TRUE(p.compositor->picture(path)) << "grim could not take " << path;
    return path;
  }

  // A finger on the middle of a view, as the compositor's touch seat gives it.
  void tap(const ui::View& view) {
    ui::Rect f = view.convertRectToView(view.bounds(), nullptr);
    tapAt({f.midX(), f.midY()});
  }
  void tapAt(ui::Point at) {
    ASSERT_TRUE(p.compositor->command("sync")) << "the window is not on screen";
    ASSERT_TRUE(p.compositor->command("tap " + std::to_string(at.x) + " " + std::to_string(at.y)))
        << "no surface at " << at.x << "," << at.y;
  }
  // The visible button of that title highest on the screen.
  const ui::Button* button(const std::string& title) {
    const ui::Button* found = nullptr;
    std::function<void(const ui::View&)> look = [&](const ui::View& v) {
      if (v.isHidden() || v.alpha() < 0.01) return;
      if (v.kind() == ui::ViewKind::Button &&
          static_cast<const ui::Button&>(v).currentTitle() == title)
        found = static_cast<const ui::Button*>(&v);
      for (const auto& s : v.subviews()) look(*s);
    };
    look(window());
    return found;
  }
  void tapButton(const std::string& title) {
    const ui::Button* b = button(title);
    ASSERT_TRUE(b) << "no button " << title;
    tap(*b);
  }

  // The window at `width` x `height` points, drawn at that size.
  void resize(const std::string& how, int width, int height) {
    ASSERT_TRUE(
        p.compositor->command(how + " " + std::to_string(width) + " " + std::to_string(height)));
    ASSERT_TRUE(p.compositor->command("sync"))
        << "the window did not take " << width << "x" << height;
    ASSERT_TRUE(waitFor([&] {
      return window().bounds().size == ui::Size{double(width / (how == "output" ? kScale : 1)),
                                                double(height / (how == "output" ? kScale : 1))};
    }));
    settle(0.5);
  }

  static std::vector<Placed>& fresh() {
    static std::vector<Placed> f;
    return f;
  }
  static std::string& freshPicture() {
    static std::string f;
    return f;
  }
};

TEST_F(PhoneTouch, AFreshStartFillsThePortraitScreenWithFingerSizedTargets) {
  // The first launch's welcome notice goes with a finger on its button.
  if (waitFor([] { return !ui::AlertView::visibleAlerts().empty(); }, 10)) {
    settle(0.5);
    tapButton("OK");
    EXPECT_TRUE(waitFor([] { return ui::AlertView::visibleAlerts().empty(); }, 5))
        << "a tap on OK did not close the notice";
  }
  ASSERT_TRUE(waitFor([&] { return menu().theWebView()->alpha() == 1; }))
      << "the menu page did not load";
  ASSERT_TRUE(waitFor([&] { return menu().bannerView()->loader()->state() == kAdStateShowingAd; }))
      << "no ad on the menu";
  EXPECT_EQ(window().bounds().size, (ui::Size{360, 720})) << "not maximised to the screen";
  expectFingerTargets(*menu().view(), {360, 720}, 44);
  ui::Rect banner = menu().bannerView()->frame();
  EXPECT_EQ(banner, ui::Rect(20, 670, 320, 50)) << "the banner centred on the bottom edge";
  fresh() = placed(*menu().view());
  freshPicture() = picture("menu-fresh");
}

TEST_F(PhoneTouch, FingersOpenAScreenAndTakeItsWayBack) {
  tapButton("Docs");
  ASSERT_TRUE(waitFor([&] { return menu().presentedViewController() != nullptr; }, 10))
      << "a tap on Docs opened nothing";
  auto* screen = dynamic_cast<app::ContentScreen*>(menu().presentedViewController());
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->nibName(), "TwelfthViewController");
  settle(1.5);  // the flip
  expectFingerTargets(*screen->view(), {360, 720}, 44);
  picture("documentaries");
  tapButton("Menu");
  ASSERT_TRUE(waitFor([&] { return menu().presentedViewController() == nullptr; }, 10))
      << "a tap on Menu did not come back";
  settle(1.5);
  expectSameLayout(placed(*menu().view()), fresh(), "a screen and back");
}

TEST_F(PhoneTouch, AFingerOnTheBannersLinkIsARealPressAndItsLandingPageShowsOnWhite) {
  auto banner = menu().bannerView();
  ASSERT_TRUE(waitFor([&] { return banner->loader()->state() == kAdStateShowingAd; }));
  settle(0.5);
  auto pending = banner->loader()->pendingTrackingURLs();
  ASSERT_FALSE(pending.empty());
  std::string q = pending[0].query().value_or("");
  size_t at = q.find("ai=");
  std::string ticket = at == std::string::npos ? "" : q.substr(at + 3, q.find('&', at) - at - 3);
  ASSERT_FALSE(ticket.empty());

  ui::WebView& web = *banner->webView();
  std::string where = evaluate(web,
                               "(function(){var e=document.querySelector('#ad-link');"
                               "if(!e)return '';var r=e.getBoundingClientRect();"
                               "return (r.left+r.width/2)+','+(r.top+r.height/2);})()");
  ASSERT_NE(where.find(','), std::string::npos) << "no link in the ad";
  ui::Rect f = web.convertRectToView(web.bounds(), nullptr);
  tapAt({f.minX() + std::atof(where.c_str()),
         f.minY() + std::atof(where.c_str() + where.find(',') + 1)});

  ASSERT_TRUE(waitFor([&] {
    auto* s = dynamic_cast<AdWebAppViewController*>(window().topViewController());
    return s && s->webView() && !s->webView()->isLoading();
  })) << "the tap opened no landing page";
  size_t clicks = w.logged("/click", "ai=" + ticket);
  EXPECT_EQ(clicks, 1u);
  EXPECT_EQ(w.logged("/click", "&sg1p1d"), 1u) << "the click does not carry a real press";
  settle(1);
  auto [light, dark] = lightAndDark(picture("landing"));
  EXPECT_GT(light, 0.5) << "the landing page is not on white";
  EXPECT_LT(dark, 0.3) << "the landing page shows on black";

  auto* screen = dynamic_cast<AdWebAppViewController*>(window().topViewController());
  ASSERT_TRUE(screen);
  screen->relinquishScreen();
  ASSERT_TRUE(waitFor([&] { return menu().presentedViewController() == nullptr; }, 10));
  settle(1);
}

TEST_F(PhoneTouch, TurningToLandscapeAndBackEndsInTheFreshLayout) {
  resize("output", 720 * kScale, 360 * kScale);
  expectFingerTargets(*menu().view(), {720, 360}, 26);
  EXPECT_EQ(menu().bannerView()->frame(), ui::Rect(200, 310, 320, 50));
  picture("menu-landscape");
  resize("output", 360 * kScale, 720 * kScale);
  expectSameLayout(placed(*menu().view()), fresh(), "landscape and back");
  EXPECT_LT(difference(picture("menu-after-rotation"), freshPicture()), 0.03)
      << "the picture after the rotation differs from the fresh start's";
}

TEST_F(PhoneTouch, AKeyboardOverTheComposerLeavesNoTraceOnTheMenu) {
  tapButton("Feedback");
  ASSERT_TRUE(waitFor([] { return !ui::ActionSheet::visibleSheets().empty(); }, 10))
      << "a tap on Feedback showed no menu";
  settle(0.5);
  tapButton(std::string(app::texts::kRequestButton));
  ASSERT_TRUE(waitFor(
      [&] {
        return dynamic_cast<ui::MailComposeViewController*>(menu().presentedViewController());
      },
      10))
      << "no composer";
  settle(1);
  // A phone's keyboard takes the lower part of the screen: the window
  // shrinks while a field has the focus.
  resize("area", 360, 470);
  picture("composer-keyboard");
  resize("area", 360, 720);
  tapButton("Cancel");
  ASSERT_TRUE(waitFor([&] { return menu().presentedViewController() == nullptr; }, 10))
      << "Cancel did not close the composer";
  settle(1);
  expectSameLayout(placed(*menu().view()), fresh(), "the keyboard over the composer");
  EXPECT_LT(difference(picture("menu-after-keyboard"), freshPicture()), 0.03);

  // The keyboard still up when the composer goes: the menu comes back laid
  // out for the short window and fills the screen again when it goes down.
  tapButton("Feedback");
  ASSERT_TRUE(waitFor([] { return !ui::ActionSheet::visibleSheets().empty(); }, 10));
  settle(0.5);
  tapButton(std::string(app::texts::kRequestButton));
  ASSERT_TRUE(waitFor(
      [&] {
        return dynamic_cast<ui::MailComposeViewController*>(menu().presentedViewController());
      },
      10));
  settle(1);
  resize("area", 360, 470);
  tapButton("Cancel");
  ASSERT_TRUE(waitFor([&] { return menu().presentedViewController() == nullptr; }, 10));
  settle(1);
  resize("area", 360, 720);
  expectSameLayout(placed(*menu().view()), fresh(), "the composer closed under the keyboard");
}

}  // namespace
