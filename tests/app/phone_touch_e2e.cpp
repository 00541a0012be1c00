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
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/banner/ad_banner_loader.h"
#include "ads/foundation/ad_request.h"
#include "ads/foundation/ad_types.h"
#include "ads/foundation/ad_web_view.h"
#include "ads/screens/ad_web_app_view_controller.h"
#include "ads_world.h"
#include "app/app_texts.h"
#include "app/content_screen.h"
#include "app/layouts.h"
#include "app/mail_setup.h"
#include "likebutton/socialnet_like_view.h"
#include "platform/core/device.h"
#include "platform/gtk/fonts.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/view_peer.h"
#include "platform/ui/alert.h"
#include "platform/ui/backend.h"
#include "platform/ui/controls.h"
#include "platform/ui/mail_composer.h"
#include "platform/ui/window.h"
#include "social/sn_login_dialog.h"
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

// Every push button the toolkit tells assistive technology of (the role it
// reads over AT-SPI, measured where the toolkit placed it in the window's
// content, `top`):
// at least `least` points on each side and inside the window. Returns what
// was measured, for the report: "name WxH".
std::vector<std::string> expectAccessibleButtons(GtkWidget* top, double least) {
  std::vector<std::string> seen;
  std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
    if (!gtk_widget_get_mapped(w)) return;
    bool reachable = gtk_widget_get_can_target(w) || gtk_widget_get_focusable(w);
    if (reachable &&
        gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(w)) == GTK_ACCESSIBLE_ROLE_BUTTON) {
      graphene_rect_t r;
      if (gtk_widget_compute_bounds(w, top, &r)) {
        std::string what = std::to_string(int(r.size.width)) + "x" +
                           std::to_string(int(r.size.height)) + " at " +
                           std::to_string(int(r.origin.x)) + "," + std::to_string(int(r.origin.y));
        seen.push_back(what);
        EXPECT_GE(r.size.width + 0.5, least) << "a push button " << what;
        EXPECT_GE(r.size.height + 0.5, least) << "a push button " << what;
        EXPECT_TRUE(r.origin.x >= -0.5 && r.origin.y >= -0.5 &&
                    r.origin.x + r.size.width <= gtk_widget_get_width(top) + 0.5 &&
                    r.origin.y + r.size.height <= gtk_widget_get_height(top) + 0.5)
            << "a push button " << what << " leaves the window";
      }
    }
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
      walk(c);
  };
  walk(top);
  EXPECT_FALSE(seen.empty());
  return seen;
}

// No button's title cut short: as the views draw it (at the text scale, or
// smaller down to scale 1 where that would cut it), it fits its button.
void expectWholeTitles(const ui::View& root) {
  std::function<void(const ui::View&)> walk = [&](const ui::View& v) {
    if (v.isHidden() || v.alpha() < 0.01) return;
    if (v.kind() == ui::ViewKind::Button) {
      auto& b = static_cast<const ui::Button&>(v);
      double width = v.bounds().width();
      if (!b.currentTitle().empty()) {
        EXPECT_LE(gtk::drawnLineWidth(b.currentTitle(), b.font(), width), width + 0.5)
            << "\"" << b.currentTitle() << "\" is cut in " << width << " points";
      }
    }
    for (const auto& s : v.subviews()) walk(*s);
  };
  walk(root);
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
  GtkWidget* toplevel() {
    auto* backend = dynamic_cast<gtk::GtkBackend*>(&ui::Backend::current());
    return backend ? GTK_WIDGET(backend->toplevelOf(window())) : nullptr;
  }
  // The window's targets as a reader finds them, listed in the test's output.
  void checkTargets(const char* where) {
    GtkWidget* top = toplevel();
    ASSERT_TRUE(top);
    std::vector<std::string> seen =
        expectAccessibleButtons(gtk_window_get_child(GTK_WINDOW(top)), 44);
    std::string list;
    for (const std::string& s : seen) list += " " + s;
    std::printf("push buttons %s (%zu):%s\n", where, seen.size(), list.c_str());
  }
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
  // A finger held on one spot for `seconds`, then lifted.
  void longPressAt(ui::Point at, double seconds) {
    ASSERT_TRUE(p.compositor->command("sync")) << "the window is not on screen";
    ASSERT_TRUE(
        p.compositor->command("down 0 " + std::to_string(at.x) + " " + std::to_string(at.y)))
        << "no surface at " << at.x << "," << at.y;
    settle(seconds);
    ASSERT_TRUE(p.compositor->command("up 0"));
  }
  // The middle of the first element matching `selector` in a web view, in
  // the window's points; nothing when the page has none.
  std::optional<ui::Point> elementIn(ui::WebView& web, const std::string& selector) {
    std::string where = evaluate(web, "(function(){var e=document.querySelector('" + selector +
                                          "');if(!e)return '';var r=e.getBoundingClientRect();"
                                          "return (r.left+r.width/2)+','+(r.top+r.height/2);})()");
    if (where.find(',') == std::string::npos) return std::nullopt;
    ui::Rect f = web.convertRectToView(web.bounds(), nullptr);
    return ui::Point{f.minX() + std::atof(where.c_str()),
                     f.minY() + std::atof(where.c_str() + where.find(',') + 1)};
  }
  // The popovers (menus) showing anywhere in the window.
  std::vector<std::string> popoversShowing() {
    std::vector<std::string> found;
    std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
      if (GTK_IS_POPOVER(w) && gtk_widget_get_visible(w)) found.push_back(G_OBJECT_TYPE_NAME(w));
      for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
        walk(c);
    };
    if (GtkWidget* top = toplevel()) walk(top);
    return found;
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
  static std::vector<Placed>& freshLandscape() {
    static std::vector<Placed> f;
    return f;
  }

  // Feedback, then Request: the composer over the menu.
  ui::MailComposeViewController* openComposer() {
    tapButton("Feedback");
    EXPECT_TRUE(waitFor([] { return !ui::ActionSheet::visibleSheets().empty(); }, 10))
        << "a tap on Feedback showed no menu";
    settle(0.5);
    tapButton(std::string(app::texts::kRequestButton));
    ui::MailComposeViewController* c = nullptr;
    EXPECT_TRUE(waitFor(
        [&] {
          c = dynamic_cast<ui::MailComposeViewController*>(menu().presentedViewController());
          return c != nullptr;
        },
        10))
        << "no composer";
    settle(1);
    return c;
  }
  // The keyboard goes down with the composer: the window takes its full
  // size back while the composer leaves. The menu must end laid out for it.
  void closeComposerAsTheKeyboardGoes(const std::string& how, int width, int height) {
    tapButton(how);
    ASSERT_TRUE(
        p.compositor->command("area " + std::to_string(width) + " " + std::to_string(height)));
    ASSERT_TRUE(waitFor([&] { return menu().presentedViewController() == nullptr; }, 10))
        << how << " did not close the composer";
    // Sent: the notice that says so goes with a finger.
    if (how == "Send") {
      ASSERT_TRUE(waitFor([] { return !ui::AlertView::visibleAlerts().empty(); }, 10))
          << "no notice that the mail went";
      settle(0.5);
      tapButton(std::string(app::texts::kOK));
      ASSERT_TRUE(waitFor([] { return ui::AlertView::visibleAlerts().empty(); }, 5));
    }
    ASSERT_TRUE(waitFor([&] {
      return window().bounds().size == ui::Size{double(width), double(height)};
    }));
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
  checkTargets("on the menu at 360x720");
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
  checkTargets("on Documentaries at 360x720");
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

  std::optional<ui::Point> link = elementIn(*banner->webView(), "#ad-link");
  ASSERT_TRUE(link) << "no link in the ad";
  tapAt(*link);

  ASSERT_TRUE(waitFor([&] {
    auto* s = dynamic_cast<AdWebAppViewController*>(window().topViewController());
    return s && s->webView() && !s->webView()->isLoading();
  })) << "the tap opened no landing page";
  size_t clicks = w.logged("/click", "ai=" + ticket);
  EXPECT_EQ(clicks, 1u);
  EXPECT_EQ(w.logged("/click", "&sg1p1d"), 1u) << "the click does not carry a real press";
  settle(1);
  checkTargets("on the landing page");  // its close control among them
  auto [light, dark] = lightAndDark(picture("landing"));
  EXPECT_GT(light, 0.5) << "the landing page is not on white";
  EXPECT_LT(dark, 0.3) << "the landing page shows on black";

  auto* screen = dynamic_cast<AdWebAppViewController*>(window().topViewController());
  ASSERT_TRUE(screen);
  screen->relinquishScreen();
  ASSERT_TRUE(waitFor([&] { return menu().presentedViewController() == nullptr; }, 10));
  settle(1);
}

// A notice far taller than the window (the streaming help) fits in it, its
// text scrolls and a finger closes it.
TEST_F(PhoneTouch, AFingerClosesANoticeTallerThanTheWindow) {
  tapButton("Streaming");
  ASSERT_TRUE(waitFor([] { return !ui::AlertView::visibleAlerts().empty(); }, 10))
      << "a tap on Streaming showed nothing";
  settle(0.5);
  auto notice = ui::AlertView::visibleAlerts().back();
  ui::Rect f = notice->frame();
  EXPECT_TRUE(f.minY() >= 0 && f.maxY() <= 720 && f.minX() >= 0 && f.maxX() <= 360)
      << "the notice at " << f.x() << "," << f.y() << " " << f.width() << "x" << f.height();
  checkTargets("with the streaming notice at 360x720");
  picture("streaming-notice");
  tapButton(notice->buttonTitleAtIndex(notice->cancelButtonIndex()));
  EXPECT_TRUE(waitFor([] { return ui::AlertView::visibleAlerts().empty(); }, 5))
      << "a tap on the notice's button did not close it";
  settle(0.5);
}

TEST_F(PhoneTouch, TurningToLandscapeAndBackEndsInTheFreshLayout) {
  resize("output", 720 * kScale, 360 * kScale);
  expectFingerTargets(*menu().view(), {720, 360}, 44);
  checkTargets("on the menu at 720x360");
  EXPECT_EQ(menu().bannerView()->frame(), ui::Rect(200, 310, 320, 50));
  freshLandscape() = placed(*menu().view());
  picture("menu-landscape");
  // A content screen on its side: its ways back finger-sized too.
  tapButton("Docs");
  ASSERT_TRUE(waitFor([&] { return menu().presentedViewController() != nullptr; }, 10));
  settle(1.5);
  expectFingerTargets(*menu().presentedViewController()->view(), {720, 360}, 44);
  checkTargets("on Documentaries at 720x360");
  tapButton("Menu");
  ASSERT_TRUE(waitFor([&] { return menu().presentedViewController() == nullptr; }, 10));
  settle(1.5);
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

// Send with the keyboard up: the composer goes and the keyboard with it,
// the window comes back to its full height while the menu is uncovered.
TEST_F(PhoneTouch, TheMenuTakesTheFullWindowWhenTheKeyboardGoesWithTheComposer) {
  ASSERT_TRUE(openComposer());
  resize("area", 360, 470);
  closeComposerAsTheKeyboardGoes("Send", 360, 720);
  EXPECT_TRUE(waitFor([&] { return menu().view()->bounds().size == ui::Size{360, 720}; }, 5));
  settle(0.5);
  expectSameLayout(placed(*menu().view()), fresh(), "the keyboard gone with the composer");
  EXPECT_LT(difference(picture("menu-after-composer"), freshPicture()), 0.03)
      << "the picture of the menu after the composer differs from the fresh start's";
}

// On its side: the message field in sight above the keyboard while typing,
// the menu whole after the composer, and a tap on Radio opens Radio.
TEST_F(PhoneTouch, OnItsSideTheComposerShowsTheMessageFieldAboveTheKeyboard) {
  resize("output", 720 * kScale, 360 * kScale);
  ASSERT_TRUE(openComposer());
  const ui::View* message = nullptr;
  std::function<void(const ui::View&)> look = [&](const ui::View& v) {
    if (v.kind() == ui::ViewKind::TextField && v.accessibilityLabel() == "Message") message = &v;
    for (const auto& s : v.subviews()) look(*s);
  };
  look(*menu().presentedViewController()->view());
  ASSERT_TRUE(message);
  // The keyboard comes for the field a finger taps (on its part in sight).
  ui::Rect shown = message->convertRectToView(message->bounds(), nullptr);
  tapAt({shown.midX(), (shown.minY() + std::min(shown.maxY(), 360.0)) / 2});
  ASSERT_TRUE(waitFor([&] { return static_cast<const ui::TextField*>(message)->isEditing(); }, 5))
      << "a tap on the message field gave it no keyboard";
  resize("area", 720, 180);
  ui::Rect f = message->convertRectToView(message->bounds(), nullptr);
  EXPECT_TRUE(f.minY() >= 0 && f.maxY() <= 180 && f.height() >= 44)
      << "the message field at y " << f.y() << ", " << f.height() << " high, in 180";
  picture("composer-landscape-keyboard");
  closeComposerAsTheKeyboardGoes("Cancel", 720, 360);
  settle(1);
  expectSameLayout(placed(*menu().view()), freshLandscape(), "the composer on its side");
  picture("menu-landscape-after-composer");

  tapButton("Radio");
  ASSERT_TRUE(waitFor([&] { return menu().presentedViewController() != nullptr; }, 10))
      << "a tap on Radio opened nothing";
  EXPECT_EQ(menu().presentedViewController()->nibName(), "SeventhViewController")
      << "a tap on Radio opened something else";
  EXPECT_FALSE(dynamic_cast<AdWebAppViewController*>(window().topViewController()))
      << "a tap on Radio opened an ad";
  settle(1.5);
  tapButton("Menu");
  ASSERT_TRUE(waitFor([&] { return menu().presentedViewController() == nullptr; }, 10));
  settle(1.5);
  resize("output", 360 * kScale, 720 * kScale);
}

// Large text (a text scale of 1.5) on a phone: no title cut short, every
// target still finger-sized, upright and on its side.
TEST_F(PhoneTouch, LargeTextCutsNoTitleShortInEitherOrientation) {
  gtk::setTextScale(1.5);
  settle(0.5);
  for (bool side : {false, true}) {
    SCOPED_TRACE(side ? "on its side" : "upright");
    if (side) resize("output", 720 * kScale, 360 * kScale);
    expectWholeTitles(*menu().view());
    checkTargets(side ? "on the menu at 720x360, text at 1.5"
                      : "on the menu at 360x720, text at 1.5");
    picture(side ? "menu-landscape-large-text" : "menu-large-text");
    for (const char* screen : {"Docs", "Microblog"}) {
      tapButton(screen);
      ASSERT_TRUE(waitFor([&] { return menu().presentedViewController() != nullptr; }, 10));
      settle(1.5);
      expectWholeTitles(*menu().presentedViewController()->view());
      checkTargets((std::string("on ") + screen + ", text at 1.5").c_str());
      picture(std::string(screen) + (side ? "-landscape" : "") + "-large-text");
      tapButton("Menu");
      ASSERT_TRUE(waitFor([&] { return menu().presentedViewController() == nullptr; }, 10));
      settle(1.5);
    }
  }
  resize("output", 360 * kScale, 720 * kScale);
  gtk::setTextScale(1);
}

// A finger held on a link of a content page or on the banner's ad brings up
// no menu of the engine's (its desktop items: new windows, downloads), and
// the page stays where it was.
TEST_F(PhoneTouch, ALongPressBringsUpNoMenu) {
  tapButton("Docs");
  ASSERT_TRUE(waitFor([&] { return menu().presentedViewController() != nullptr; }, 10));
  auto* screen = dynamic_cast<app::ContentScreen*>(menu().presentedViewController());
  ASSERT_TRUE(screen && screen->theWebView());
  ui::WebView& page = *screen->theWebView();
  ASSERT_TRUE(waitFor([&] { return !page.isLoading() && elementIn(page, "a").has_value(); }, 15))
      << "the page has no link";
  settle(1.5);  // the flip
  std::string before = evaluate(page, "location.href");
  longPressAt(*elementIn(page, "a"), 1.5);
  settle(0.5);
  std::vector<std::string> shown = popoversShowing();
  EXPECT_TRUE(shown.empty()) << "on the page: " << shown.front();
  EXPECT_EQ(evaluate(page, "location.href"), before) << "the long press left the page";
  tapButton("Menu");
  ASSERT_TRUE(waitFor([&] { return menu().presentedViewController() == nullptr; }, 10));
  settle(1.5);

  ui::WebView& ad = *menu().bannerView()->webView();
  auto link = elementIn(ad, "#ad-link");
  ASSERT_TRUE(link) << "no link in the ad";
  // Held on the strip beside the link (a link held long may count as a press).
  longPressAt(
      {link->x,
       menu().bannerView()->convertRectToView(menu().bannerView()->bounds(), nullptr).maxY() - 3},
      1.5);
  settle(0.5);
  shown = popoversShowing();
  EXPECT_TRUE(shown.empty()) << "on the banner: " << shown.front();
  // Whatever the press did, the menu is left as it was.
  for (int i = 0; i < 3 && menu().presentedViewController(); ++i) {
    if (auto* s = dynamic_cast<AdWebAppViewController*>(window().topViewController()))
      s->relinquishScreen();
    waitFor([&] { return menu().presentedViewController() == nullptr; }, 10);
  }
}

// A store ad whose link no application on the phone opens: a short notice
// with a way back, never a blank screen, and a finger takes it.
TEST_F(PhoneTouch, AStoreLinkNobodyOpensSaysSoAndLeadsBack) {
  GAppInfo* handler = g_app_info_get_default_for_uri_scheme("appstream");
  if (handler) {
    g_object_unref(handler);
    GTEST_SKIP() << "this machine has an application for store links";
  }
  auto banner = menu().bannerView();
  auto request = AdRequest::request();
  request->setAdditionalParameters(
      Dictionary{{"creative", Value("2")}, {"refresh", Value("none")}});  // a store link
  banner->loadRequest(request);
  ASSERT_TRUE(waitFor([&] {
    return banner->loader()->state() == kAdStateShowingAd &&
           elementIn(*banner->webView(), "#ad-link").has_value();
  })) << "the store ad did not come";
  settle(1);
  tapAt(*elementIn(*banner->webView(), "#ad-link"));
  ASSERT_TRUE(waitFor([] { return !ui::AlertView::visibleAlerts().empty(); }, 20))
      << "no notice after the tap (screen on top: "
      << (menu().presentedViewController() ? "an ad screen" : "the menu") << ")";
  auto notice = ui::AlertView::visibleAlerts().back();
  EXPECT_EQ(notice->title(), "Cannot open the link");
  EXPECT_EQ(notice->message(), "No application on this device opens it.");
  settle(0.5);
  picture("store-link-nobody-opens");
  checkTargets("with the store notice");
  tapButton(notice->buttonTitleAtIndex(notice->cancelButtonIndex()));
  EXPECT_TRUE(waitFor([] { return ui::AlertView::visibleAlerts().empty(); }, 5));
  EXPECT_TRUE(waitFor([&] { return menu().presentedViewController() == nullptr; }, 10))
      << "the ad screen stayed after the notice";
  // An ordinary ad again for whatever comes next.
  auto next = AdRequest::request();
  next->setAdditionalParameters(Dictionary{{"refresh", Value("none")}});
  banner->loadRequest(next);
  waitFor([&] { return banner->loader()->state() == kAdStateShowingAd; });
}

// The social network's script draws the Like button smaller than a finger;
// the finger that lands beside the drawing still presses it.
TEST_F(PhoneTouch, AFingerBesideTheSmallLikeButtonStillPressesIt) {
  auto like =
      std::dynamic_pointer_cast<likebutton::SocialnetLikeView>(menu().socialnetLikeView()->view());
  ASSERT_TRUE(like);
  ui::WebView& page = like->webView();
  ASSERT_TRUE(waitFor([&] { return elementIn(page, ".sn-like-button").has_value(); }, 15))
      << "the Like button was not drawn";
  settle(0.5);
  // The drawing's edges, and the rows and columns of the view where a tap
  // reaches the button.
  std::string edges = evaluate(
      page,
      "(function(){var b=document.querySelector('.sn-like-button'),r=b.getBoundingClientRect(),"
      "x=(r.left+r.right)/2,y=(r.top+r.bottom)/2,rows=0,cols=0,i;"
      "for(i=0;i<innerHeight;i++)if(b.contains(document.elementFromPoint(x,i+0.5)))rows++;"
      "for(i=0;i<innerWidth;i++)if(b.contains(document.elementFromPoint(i+0.5,y)))cols++;"
      "return [r.top,r.bottom,rows,cols].join(',');})()");
  double top = 0, bottom = 0, rows = 0, columns = 0;
  ASSERT_EQ(std::sscanf(edges.c_str(), "%lf,%lf,%lf,%lf", &top, &bottom, &rows, &columns), 4)
      << edges;
  std::printf("Like button drawn %.0f high; takes taps on %.0f rows and %.0f columns\n",
              bottom - top, rows, columns);
  EXPECT_GE(rows, 44) << "the Like button's target is shorter than a finger";
  EXPECT_GE(columns, 44) << "the Like button's target is narrower than a finger";

  // A finger below the drawing, inside the target: nobody is logged in, so
  // the press asks for a login.
  ui::Rect view = page.convertRectToView(page.bounds(), nullptr);
  double below = std::min(bottom + 10, bottom + (44 - (bottom - top)) / 2 - 1);
  ASSERT_GT(below, bottom) << "the drawing is already finger-sized";
  std::optional<ui::Point> middle = elementIn(page, ".sn-like-button");
  ASSERT_TRUE(middle);
  tapAt({middle->x, view.minY() + below});
  std::shared_ptr<social::SNLoginDialog> dialog;
  ASSERT_TRUE(waitFor(
      [&] {
        for (const auto& v : window().subviews())
          if (auto d = std::dynamic_pointer_cast<social::SNLoginDialog>(v)) dialog = d;
        return dialog != nullptr;
      },
      10))
      << "a finger " << below - bottom << " points below the Like button did not press it";
  settle(1);
  picture("like-login");
  tap(dialog->closeButton());
  EXPECT_TRUE(waitFor([&] { return !dialog->window(); }, 10)) << "the login did not close";
}

}  // namespace
