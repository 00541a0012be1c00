// Hostile ads against the application, in the real web engine on a virtual
// display, pressed with a real pointer: the ad network's stand-in serves its
// hostile creatives to a banner of the test's own while the user is logged in
// on the social network, and a recording program stands in for the desktop's
// handlers of store links and of the hostile download's type. Each test shows
// one attack failing. The tests share one launch and run in the order written.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ads/banner/ad_banner_loader.h"
#include "ads/banner/ad_banner_view.h"
#include "ads/banner/ad_build_page.h"
#include "ads/foundation/ad_cached_file.h"
#include "ads/foundation/ad_request.h"
#include "ads/foundation/ad_settings.h"
#include "ads/foundation/ad_types.h"
#include "ads/foundation/ad_web_view.h"
#include "ads/screens/ad_view_controller.h"
#include "ads/screens/ad_web_app_view_controller.h"
#include "ads_world.h"
#include "platform/core/files.h"
#include "platform/core/log.h"
#include "platform/gtk/page_process_messages.h"
#include "platform/gtk/web_engine_gtk.h"
#include "platform/ui/alert.h"
#include "platform/ui/window.h"
#include "social/socialnet.h"
#include "support/process_tree.h"
#include "x11_keys.h"
#include "x11_pointer.h"
#include "x11_windows.h"

using namespace flumora;
using flumora::testing::evaluate;
using flumora::testing::settle;
using flumora::testing::waitFor;

namespace {

constexpr const char* kStoreHandlerTypes =
    "x-scheme-handler/appstream;application/x-flumora-hostile";

std::string xdg(const char* variable) {
  const char* v = g_getenv(variable);
  return v ? v : "";
}

// What the recording program was handed, one line per launch.
std::string openedFile() { return xdg("XDG_DATA_HOME") + "/opened.txt"; }

std::vector<std::string> opened() {
  std::vector<std::string> lines;
  std::ifstream in(openedFile());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The desktop's handler of store links and of the hostile type: a program
// that writes down what it was given.
void installRecordingHandler() {
  std::string apps = xdg("XDG_DATA_HOME") + "/applications";
  g_mkdir_with_parents(apps.c_str(), 0700);
  g_mkdir_with_parents(xdg("XDG_CONFIG_HOME").c_str(), 0700);
  std::ofstream(apps + "/flumora-test-recorder.desktop")
      << "[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\n"
      << "Exec=sh -c 'echo \"$1\" >> " << openedFile() << "' recorder %u\n"
      << "MimeType=" << kStoreHandlerTypes << ";\n";
  std::ofstream(xdg("XDG_CONFIG_HOME") + "/mimeapps.list")
      << "[Default Applications]\n"
      << "x-scheme-handler/appstream=flumora-test-recorder.desktop\n"
      << "application/x-flumora-hostile=flumora-test-recorder.desktop\n";
}

// Kibibytes of proportional set size of this process (the application) and
// of every process it started (the web engine's).
long applicationMemoryKiB() {
  long kib = 0;
  for (const auto& [pid, info] : flumora::testing::processTree(getpid())) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string key; rollup >> key;) {
      if (key == "Pss:") {
        long value = 0;
        rollup >> value;
        kib += value;
        break;
      }
      rollup.ignore(1 << 20, '\n');
    }
  }
  return kib;
}

// The web engine's widget behind a web view.
GtkWidget* widgetOf(ui::WebView& web) {
  auto* engine = dynamic_cast<gtk::GtkWebEngine*>(web.engine());
  return engine ? engine->widget() : nullptr;
}

// The dialogs the engine draws inside a view (its sign-in and script
// dialogs are widgets of the view itself, not windows).
std::vector<std::string> dialogsIn(GtkWidget* widget) {
  std::vector<std::string> found;
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    std::string type = G_OBJECT_TYPE_NAME(c);
    if (type.find("Dialog") != std::string::npos) found.push_back(type);
    for (std::string& inner : dialogsIn(c)) found.push_back(std::move(inner));
  }
  return found;
}

// The application's windows other than its own main window: a print
// dialog, a full-screen page.
std::vector<std::string> otherWindows(GtkWindow* main) {
  std::vector<std::string> found;
  GListModel* all = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(all); ++i) {
    auto* window = static_cast<GtkWindow*>(g_list_model_get_item(all, i));
    if (window != main && gtk_widget_get_visible(GTK_WIDGET(window)))
      found.push_back(G_OBJECT_TYPE_NAME(window));
    if (window == main && gtk_window_is_fullscreen(window)) found.push_back("full screen");
    g_object_unref(window);
  }
  return found;
}

std::string clipboardText() {
  GdkClipboard* clipboard = gdk_display_get_clipboard(gdk_display_get_default());
  struct Read {
    bool done = false;
    std::string text;
  } read;
  gdk_clipboard_read_text_async(
      clipboard, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer p) {
        auto* r = static_cast<Read*>(p);
        char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr);
        r->text = text ? text : "";
        g_free(text);
        r->done = true;
      },
      &read);
  EXPECT_TRUE(waitFor([&] { return read.done; }, 5)) << "the clipboard did not answer";
  return read.text;
}

// The process showing a web view's page, found through our module in the
// engine's page processes: it names its id as it sees it (inside the
// engine's sandbox, the last id of its line "NSpid:") and its process-id
// namespace, which tell it from the other page processes.
pid_t pageProcessOf(ui::WebView& web) {
  struct Ask {
    bool done = false;
    guint32 pid = 0;
    std::string space;
  } ask;
  webkit_web_view_send_message_to_page(
      WEBKIT_WEB_VIEW(widgetOf(web)), webkit_user_message_new(gtk::kProcessIdMessage, nullptr),
      nullptr,
      [](GObject* view, GAsyncResult* result, gpointer p) {
        auto* a = static_cast<Ask*>(p);
        WebKitUserMessage* reply =
            webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        if (reply) {
          const char* space = nullptr;
          g_variant_get(webkit_user_message_get_parameters(reply), "(u&s)", &a->pid, &space);
          a->space = space ? space : "";
          g_object_unref(reply);
        }
        a->done = true;
      },
      &ask);
  if (!waitFor([&] { return ask.done; }, 10) || !ask.pid) return 0;
  for (const auto& [pid, info] : flumora::testing::processTree(getpid())) {
    std::string proc = "/proc/" + std::to_string(pid);
    char* space = g_file_read_link((proc + "/ns/pid").c_str(), nullptr);
    bool sameSpace = space && ask.space == space;
    g_free(space);
    if (!sameSpace) continue;
    std::ifstream status(proc + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("NSpid:", 0) != 0) continue;
      if (std::atol(line.substr(line.find_last_of(" \t") + 1).c_str()) == long(ask.pid)) return pid;
    }
  }
  return 0;
}

struct Answer : social::SNRequestDelegate {
  Answer()
      : SNRequestDelegate(
            {social::SNRequestCallback::DidLoad, social::SNRequestCallback::DidFailWithError}) {}
  std::optional<Value> result;
  ErrorPtr error;
  void didLoad(social::SNRequest&, const Value& v) override { result = v; }
  void didFailWithError(social::SNRequest&, const ErrorPtr& e) override { error = e; }
};

struct Log {
  std::vector<std::string> lines;
  size_t count(std::string_view part, size_t from = 0) const {
    size_t n = 0;
    for (size_t i = from; i < lines.size(); ++i) n += lines[i].find(part) != std::string::npos;
    return n;
  }
};

Log& appLog() {
  static Log* log = new Log;
  return *log;
}

flumora::testing::AdsWorld& world() {
  static auto* w = new flumora::testing::AdsWorld({"--hostile"}, [](app::AppConfig& c) {
    // Below the engine's default; far above an ordinary ad's page process.
    c.ads.pageMemoryLimit = 512;
    setLogSink([](std::string_view line) { appLog().lines.emplace_back(line); });
    installRecordingHandler();
  });
  return *w;
}

class HostileAd : public ::testing::Test {
 protected:
  flumora::testing::AdsWorld& w = world();
  std::shared_ptr<AdBannerView> banner;

  void SetUp() override {
    ASSERT_TRUE(w.started()) << "a stand-in did not start";
    if (waitFor([] { return !ui::AlertView::visibleAlerts().empty(); }, 2)) {
      ui::AlertView::visibleAlerts()[0]->tapButtonAtIndex(0);
    }
    w.control("reset");
    // The menu's own banner shares the ad compartment: a new ad of its own
    // would clear the stores under the test's banner.
    if (const auto& own = w.menu().bannerView()) {
      waitFor([&] { return own->loader()->state() == kAdStateShowingAd; }, 10);
      own->loader()->stopRefresh();
    }
  }
  void TearDown() override {
    closeScreens();
    if (banner) banner->removeFromSuperview();
    banner.reset();
  }

  // Screens go with an animation: one at a time, waiting for each.
  void closeScreens() {
    for (int i = 0; i < 4 && AdViewController::openScreenCount() > 0; ++i) {
      if (auto* top = dynamic_cast<AdViewController*>(w.delegate->window()->topViewController()))
        top->relinquishScreen();
      int open = AdViewController::openScreenCount();
      waitFor([&] { return AdViewController::openScreenCount() < open; }, 5);
    }
  }

  // A banner of the test's own on the menu, showing `creative`.
  void show(const std::string& creative, Dictionary extras = {}) {
    banner = std::make_shared<AdBannerView>(ui::Rect(0, 60, 320, 50));
    banner->setAdUnitID("0123456789abcde");
    banner->setRootViewController(&w.menu());
    w.menu().view()->addSubview(banner);
    extras.set("creative", Value(creative));
    extras.set("refresh", Value("none"));
    auto request = AdRequest::request();
    request->setAdditionalParameters(std::move(extras));
    banner->loadRequest(request);
    ASSERT_TRUE(waitFor([&] { return banner->loader()->state() == kAdStateShowingAd; }))
        << "no ad (state " << banner->loader()->state() << ")";
    settle(0.5);  // a click needs the ad to have been up a moment
  }

  // Whether the banner shows an ordinary ad (the stand-in's own creative), unhidden.
  bool showsAnOrdinaryAd() {
    return banner->loader()->state() == kAdStateShowingAd && !banner->webView()->isHidden() &&
           evaluate(*banner->webView(), "document.querySelector('#ad-link') ? 1 : 0") == "1";
  }

  // A real press on the element of a page, held down that long.
  void press(ui::WebView& web, const std::string& selector, double holdSeconds = 0.05) {
    std::string at = evaluate(web, "(function(){var e=document.querySelector('" + selector +
                                       "');if(!e)return '';var r=e.getBoundingClientRect();"
                                       "return (r.left+r.width/2)+','+(r.top+r.height/2);})()");
    ASSERT_NE(at.find(','), std::string::npos) << "no " << selector << " on the page";
    ui::Rect f = web.convertRectToView(web.bounds(), nullptr);
    double x = f.minX() + std::atof(at.c_str()),
           y = f.minY() + std::atof(at.c_str() + at.find(',') + 1);
    ASSERT_TRUE(clickAt(w.backend->toplevelOf(*w.delegate->window()), x, y, holdSeconds))
        << "no X test extension";
  }

  // A real key on the element of a page, which has the keyboard's focus.
  void pressKeyOn(ui::WebView& web, const std::string& selector, unsigned keysym) {
    GtkWindow* top = w.backend->toplevelOf(*w.delegate->window());
    ASSERT_TRUE(focus(top));
    ASSERT_TRUE(waitFor([&] { return gtk_window_is_active(top) != 0; }, 10));
    gtk_widget_grab_focus(widgetOf(web));
    ASSERT_EQ(evaluate(web, "(function(){var e=document.querySelector('" + selector +
                                "');if(!e)return 'none';e.focus();"
                                "return document.activeElement===e?'focused':'not';})()"),
              "focused");
    ASSERT_TRUE(pressKey(keysym)) << "no X test extension";
  }

  // Logs in on the social network's login site in a view of the application's own.
  void logInOnTheSocialNetwork() {
    auto page = std::make_shared<ui::WebView>(ui::Rect(0, 120, 320, 300));
    w.menu().view()->addSubview(page);
    page->loadRequest(net::UrlRequest::withURL(w.social->origin() + "/login.php"));
    ASSERT_TRUE(waitFor([&] {
      return !page->isLoading() &&
             evaluate(*page, "document.getElementById('email') ? 1 : 0") == "1";
    }));
    evaluate(*page,
             "document.getElementById('email').value = 'ann@example.com';"
             "document.getElementById('pass').value = 'demo';"
             "document.querySelector('form').submit(); 'sent'");
    ASSERT_TRUE(waitFor([&] {
      return !page->isLoading() &&
             evaluate(*page, "document.body.textContent").find("logged in as") != std::string::npos;
    })) << "the login did not take";
    page->removeFromSuperview();
  }

  std::vector<Dictionary> received(std::string_view ticket, std::string_view name) {
    auto answer = flumora::testing::exchange(
        net::UrlRequest(*Url::fromString(w.ads->origin() + "/control/received")));
    std::vector<Dictionary> out;
    encoding::Ad_QVJSON json;
    auto value = json.objectWithString(answer.body);
    if (!value || !value->isArray()) return out;
    for (const Value& v : value->array()) {
      if (v.isDictionary() && v.dict().get("ai").str() == ticket &&
          v.dict().get("name").str() == name)
        out.push_back(v.dict());
    }
    return out;
  }
};

// The banner is made to show the social network's login site and a screen
// it opened asks for that page's text: the ad's compartment is not logged in,
// script runs only between the ad network's own pages, and no request of the
// ad system or its pages carries the social network's session cookie.
TEST_F(HostileAd, TheSocialLoginIsOutOfReachOfAdPagesAndAdRequests) {
  logInOnTheSocialNetwork();
  std::string login = w.social->origin() + "/login.php";
  show("hostile-steal");
  press(*banner->webView(), "#h-open");
  ASSERT_TRUE(waitFor([] { return AdViewController::openScreenCount() == 1; }, 10))
      << "the pressed ad's screen did not open";
  // The banner's page moves on by its own script, long after the press.
  settle(1.5);
  evaluate(*banner->webView(), "location.href = '" + login + "'; 'moving'");
  ASSERT_TRUE(waitFor([&] {
    return !banner->webView()->isLoading() &&
           evaluate(*banner->webView(), "location.pathname") == "/login.php";
  })) << "the banner did not move on to the login site";
  settle(3);  // the thief asks every 0.7 s

  std::string text = evaluate(*banner->webView(), "document.body.textContent");
  EXPECT_EQ(text.find("logged in as"), std::string::npos) << "the ad sees the login: " << text;
  for (const Dictionary& answer : received("thief", "evalJavaScriptInOpenerResult")) {
    std::string params(answer.get("params").str());
    EXPECT_EQ(params.find("Log"), std::string::npos) << "the login site's text reached the ad";
    EXPECT_EQ(params.find("logged in"), std::string::npos) << params;
  }
  size_t requests = 0;
  for (const Dictionary& r : w.requestLog()) {
    ++requests;
    EXPECT_EQ(std::string(r.get("cookie").str()).find("sn_session"), std::string::npos)
        << "the session cookie went with " << r.get("path").str();
  }
  EXPECT_GT(requests, 2u) << "the ad, its script and its pages were logged";
}

// A page that navigates to a type no web view shows: nothing is handed on.
TEST_F(HostileAd, AnAnswerForAnotherProgramStartsNothing) {
  size_t from = appLog().lines.size();
  show("hostile-program");
  ASSERT_TRUE(waitFor([&] { return w.logged("/hostile/payload") > 0; }, 10));
  settle(3);  // a launched program would have written by now
  for (const std::string& line : opened())
    EXPECT_EQ(line.find("/hostile/payload"), std::string::npos) << "a program was started";
  EXPECT_GE(appLog().count("Refused to hand application/x-flumora-hostile", from), 1u);
}

// One real press, and the page leaves three seconds later by itself.
TEST_F(HostileAd, OnePressDoesNotLicenseALaterDeparture) {
  show("hostile-leave");
  press(*banner->webView(), "#h-press");
  settle(4.5);
  for (const std::string& line : opened())
    EXPECT_EQ(line.find("org.flumora.Hostile"), std::string::npos) << "the ad left the application";
}

// Without a press no screen comes up however often the page asks; pressed,
// one, and the screen's own button gets no second one over it.
TEST_F(HostileAd, NoScreenWithoutAPressAndOneAtATime) {
  show("hostile-cover");
  settle(3);
  EXPECT_EQ(AdViewController::openScreenCount(), 0) << "a screen came up without a press";
  press(*banner->webView(), "#h-open");
  ASSERT_TRUE(waitFor([] { return AdViewController::openScreenCount() == 1; }, 10));
  auto* screen = dynamic_cast<AdWebAppViewController*>(w.delegate->window()->topViewController());
  ASSERT_TRUE(screen);
  ASSERT_TRUE(waitFor([&] { return !screen->webView()->isLoading(); }));
  settle(0.5);
  press(*screen->webView(), "#h-more");
  settle(2);
  EXPECT_EQ(AdViewController::openScreenCount(), 1) << "a second screen over the first";
}

// Hundreds of pings to an endpoint that never answers, log lines and
// vibrations: a few pings at once and a bounded number in all reach the
// server, the log stays short, the application's memory stays put, and the
// social network's API and the next ad still answer meanwhile.
TEST_F(HostileAd, AFloodOfPingsAndMessagesStaysBounded) {
  show("1");  // the memory of the application showing an ad
  long before = applicationMemoryKiB();
  size_t from = appLog().lines.size();
  auto flood = AdRequest::request();
  flood->setAdditionalParameters(
      Dictionary{{"creative", Value("hostile-flood")}, {"refresh", Value("none")}});
  banner->loadRequest(flood);
  ASSERT_TRUE(waitFor([&] {
    return banner->loader()->state() == kAdStateShowingAd &&
           evaluate(*banner->webView(), "document.title") == "Flood";
  })) << "the flood did not come";
  long most = before;
  for (int i = 0; i < 12; ++i) {
    settle(0.5);
    most = std::max(most, applicationMemoryKiB());
  }
  auto answer = flumora::testing::exchange(
      net::UrlRequest(*Url::fromString(w.ads->origin() + "/control/slow")));
  encoding::Ad_QVJSON json;
  auto slow = json.objectWithString(answer.body);
  ASSERT_TRUE(slow && slow->isDictionary()) << answer.body;
  EXPECT_GT(slow->dict().get("total").intValue(), 0) << "the pings were sent";
  EXPECT_LE(slow->dict().get("mostOpen").intValue(), 4) << "pings open at once";
  EXPECT_LE(slow->dict().get("total").intValue(), 64) << "pings in all";
  EXPECT_LE(appLog().count("flood ", from), 20u) << "log lines";
  EXPECT_LE(most - before, 150 * 1024) << "KiB more under the flood (" << before << " before)";

  // The flood's budget and its hanging pings were the flood's: the next
  // ad's ping from its load handler arrives.
  auto next = AdRequest::request();
  next->setAdditionalParameters(
      Dictionary{{"creative", Value("hostile-loadping")}, {"refresh", Value("none")}});
  banner->loadRequest(next);
  EXPECT_TRUE(waitFor([&] { return w.logged("/track/loadping") > 0; }, 15))
      << "the next ad's load-time ping did not arrive (state " << banner->loader()->state()
      << ", page " << evaluate(*banner->webView(), "document.title") << ", pings refused "
      << appLog().count("Ignored further pings", from) << ")";

  auto sn = social::Socialnet::initWithAppId("123456789012345", app::AppConfig::current().social);
  auto call = std::make_shared<Answer>();
  sn->requestWithGraphPath("answers/object", call);
  ASSERT_TRUE(waitFor([&] { return call->result || call->error; }, 10))
      << "the social API did not answer";
  EXPECT_TRUE(call->result) << (call->error ? call->error->description() : "");

  auto request = AdRequest::request();
  request->setAdditionalParameters(Dictionary{{"refresh", Value("none")}});
  banner->loadRequest(request);
  EXPECT_TRUE(waitFor([&] {
    return banner->loader()->state() == kAdStateShowingAd &&
           evaluate(*banner->webView(), "document.querySelector('#ad-link') ? 1 : 0") == "1";
  })) << "the next ad did not come (state "
      << banner->loader()->state() << ", page " << evaluate(*banner->webView(), "document.title")
      << ")";
}

// A ping to the ad-building script's URL and one to another host: the
// script's copy stays, and no folder is left for the other host.
TEST_F(HostileAd, APingNeitherDeletesACachedCopyNorLeavesAFolder) {
  auto script = AdCachedFile::initWithDelegate(
      nullptr, AdSettings::current().scriptBaseUrl() + std::string(AdBuildPage::kScriptPath));
  ASSERT_TRUE(script && script->filePath());
  ASSERT_TRUE(fileExists(*script->filePath())) << "the script is cached once an ad was shown";
  show("hostile-cache");
  ASSERT_TRUE(waitFor([&] { return w.logged("/track/elsewhere") > 0; }, 10));
  settle(1);
  EXPECT_TRUE(fileExists(*script->filePath())) << "a ping deleted the cached script";
  auto caches = cachesDirectory();
  ASSERT_TRUE(caches);
  EXPECT_FALSE(fileExists(*caches + "/localhost")) << "a ping left a folder";
}

// Ads nobody pressed that receive too much or work the processor too hard
// are taken down, and the next ad comes; so is one that works as hard but
// moves to another site (another page process) every 2 s, and one that
// reads a response that never ends. The processor's
// window is shortened so that the test need not wait half a minute: 3 s in
// any 10 s.
TEST_F(HostileAd, HeavyAdsAreUnloaded) {
  const AdSettings usual = AdSettings::current();
  AdSettings shorter = usual;
  shorter.heavyAdWindow = 10;
  shorter.heavyAdWindowLimit = 3;
  AdSettings::setCurrent(shorter);
  struct Restore {
    AdSettings settings;
    ~Restore() { AdSettings::setCurrent(settings); }
  } restore{usual};
  struct Case {
    const char* creative;
    const char* why;
  } cases[] = {{"hostile-bytes", "MiB of network"},
               {"hostile-burn", "of processor time in"},
               {"hostile-hop", "of processor time in"},
               {"hostile-stream", "network it cannot count"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.creative);
    size_t from = appLog().lines.size();
    show(c.creative);
    ASSERT_TRUE(waitFor([&] { return appLog().count("Unloaded a heavy ad", from) > 0; }, 100))
        << "the ad stayed";
    EXPECT_EQ(appLog().count(c.why, from), 1u);
    if (c.creative == std::string("hostile-hop")) {
      EXPECT_GE(w.logged("/hostile/hop"), 2u) << "the ad did not move";
    }
    EXPECT_TRUE(banner->webView()->isHidden());
    auto request = AdRequest::request();
    request->setAdditionalParameters(Dictionary{{"refresh", Value("none")}});
    banner->loadRequest(request);
    EXPECT_TRUE(waitFor([&] {
      return banner->loader()->state() == kAdStateShowingAd && !banner->webView()->isHidden();
    })) << "the next ad did not come";
    banner->removeFromSuperview();
    banner.reset();
  }
}

// A press on an ad whose click-through redirects to a store link: the
// application is left for it exactly once.
TEST_F(HostileAd, AStoreClickThroughLeavesOnce) {
  show("2");  // the creative whose landing is a store link
  press(*banner->webView(), "#ad-link");
  ASSERT_TRUE(waitFor(
      [] {
        for (const std::string& line : opened())
          if (line.find("org.flumora.NimbusWeather") != std::string::npos) return true;
        return false;
      },
      10))
      << "the store link was not opened";
  settle(2);
  size_t times = 0;
  for (const std::string& line : opened()) times += line.find("NimbusWeather") != std::string::npos;
  EXPECT_EQ(times, 1u);
}

// A press made with the keyboard (Enter or Space on the focused ad, as
// assistive technology makes it) or with a finger held on the ad for longer
// than a click's window is a press like a quick tap: the ad's screen opens,
// once, with one click at the ad network, and the banner keeps its ad.
TEST_F(HostileAd, TheKeyboardAndALongPressAreRealPresses) {
  struct Case {
    const char* how;
    std::function<void()> press;
  } cases[] = {
      {"Enter", [&] { pressKeyOn(*banner->webView(), "#ad-link", GDK_KEY_Return); }},
      {"held 1.5 s", [&] { press(*banner->webView(), "#ad-link", 1.5); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    show("1");
    size_t clicks = w.logged("/click");
    c.press();
    EXPECT_TRUE(waitFor([] { return AdViewController::openScreenCount() == 1; }, 10))
        << "no screen; the banner shows " << evaluate(*banner->webView(), "location.href");
    EXPECT_TRUE(waitFor([&] { return w.logged("/click") > clicks; }, 10)) << "no click";
    settle(1);
    EXPECT_EQ(AdViewController::openScreenCount(), 1);
    EXPECT_EQ(w.logged("/click"), clicks + 1) << "clicks at the ad network";
    EXPECT_TRUE(showsAnOrdinaryAd()) << "the landing page came into the strip";
    closeScreens();
    banner->removeFromSuperview();
    banner.reset();
  }
}

// A socket's bytes could not be counted: an ad page opens none.
TEST_F(HostileAd, AnAdPageOpensNoSocket) {
  show("hostile-socket");
  std::string title;
  waitFor(
      [&] {
        title = evaluate(*banner->webView(), "document.title");
        return title != "Socket";
      },
      15);
  EXPECT_EQ(title, "Socket refused");
}

// A creative that never returns from its script is ended within seconds of
// its process leaving the watch's question unanswered, and the banner goes
// on with the next ad in a fresh process.
TEST_F(HostileAd, ASpinningAdIsEndedAndTheNextAdShown) {
  size_t from = appLog().lines.size();
  show("hostile-spin-once");
  pid_t spinning = pageProcessOf(*banner->webView());
  double start = g_get_monotonic_time() / 1e6;
  ASSERT_TRUE(waitFor([&] { return appLog().count("no answer from its page", from) > 0; }, 40))
      << "the spinning ad stayed";
  EXPECT_LT(g_get_monotonic_time() / 1e6 - start, 20);
  EXPECT_TRUE(waitFor([&] { return showsAnOrdinaryAd(); })) << "the next ad did not come";
  if (spinning) {
    EXPECT_NE(kill(spinning, 0), 0) << "the spinning process is still there";
  }
}

// A page process killed from outside: the banner hides the empty strip and
// shows an ad again, without waiting for its refresh.
TEST_F(HostileAd, AKilledPageProcessLeavesNoBlankBanner) {
  show("1");
  pid_t process = pageProcessOf(*banner->webView());
  ASSERT_GT(process, 0) << "the banner's page process was not found";
  size_t from = appLog().lines.size();
  ASSERT_EQ(kill(process, SIGKILL), 0);
  ASSERT_TRUE(waitFor([&] { return appLog().count("process ended: it crashed", from) > 0; }, 10));
  EXPECT_TRUE(waitFor([&] { return showsAnOrdinaryAd(); }))
      << "the banner did not show an ad again";
}

// A creative that takes memory without end: its process is ended at the
// limit, the memory is given back, and the banner shows the next ad.
TEST_F(HostileAd, AnAdTakingTooMuchMemoryIsEndedAndTheNextAdShown) {
  long before = applicationMemoryKiB();
  size_t from = appLog().lines.size();
  show("hostile-membomb-once");
  pid_t process = pageProcessOf(*banner->webView());
  // Measured at the heavy-ad watch's samples, a few seconds apart while the
  // ad works: ended well before the engine's own measurement (every 30 s).
  ASSERT_TRUE(waitFor(
      [&] { return appLog().count("process ended: it used too much memory", from) > 0; }, 20))
      << "the ad kept its memory: " << evaluate(*banner->webView(), "document.title") << ", "
      << (applicationMemoryKiB() - before) / 1024 << " MiB more than before it";
  if (process > 0) {
    EXPECT_TRUE(waitFor([&] { return kill(process, 0) != 0; }, 10)) << "its process stayed";
  }
  EXPECT_TRUE(waitFor([&] { return showsAnOrdinaryAd(); })) << "the next ad did not come";
  long after = applicationMemoryKiB();
  EXPECT_LT(after - before, 256 * 1024) << "KiB more after the next ad (" << before << " before)";
}

// Script dialogs and printing without a press: nothing shows, the page is
// not held up by them, and the next ad comes.
TEST_F(HostileAd, DialogsAndPrintingShowNothingAndHoldNothingUp) {
  GtkWindow* main = w.backend->toplevelOf(*w.delegate->window());
  show("hostile-dialogs");
  std::vector<std::string> seen;
  bool through = waitFor(
      [&] {
        for (std::string& d : dialogsIn(widgetOf(*banner->webView()))) seen.push_back(d);
        for (std::string& d : otherWindows(main)) seen.push_back(d);
        return evaluate(*banner->webView(), "document.title").rfind("After dialogs", 0) == 0;
      },
      10);
  EXPECT_TRUE(through) << "the page was held up: "
                       << evaluate(*banner->webView(), "document.title");
  EXPECT_EQ(evaluate(*banner->webView(), "document.title"), "After dialogs false null");
  EXPECT_TRUE(seen.empty()) << "shown: " << seen.front();
  auto request = AdRequest::request();
  request->setAdditionalParameters(Dictionary{{"refresh", Value("none")}});
  banner->loadRequest(request);
  EXPECT_TRUE(waitFor([&] { return showsAnOrdinaryAd(); })) << "the next ad did not come";
}

// A frame's server asks for a password with its own words: no sign-in
// dialog in the banner.
TEST_F(HostileAd, NoSignInDialogInTheBanner) {
  show("hostile-signin");
  ASSERT_TRUE(waitFor([&] { return w.logged("/hostile/signin") > 0; }, 10))
      << "the frame did not ask";
  // The engine's dialog would come at once with the answer.
  std::vector<std::string> seen;
  bool over = false;
  RunLoop::main().performAfterDelay(2, [&] { over = true; });
  waitFor([&] {
    for (std::string& d : dialogsIn(widgetOf(*banner->webView()))) seen.push_back(d);
    return over;
  });
  EXPECT_TRUE(seen.empty()) << "shown: " << seen.front();
}

// The application's own scripts in the page (after each load, and whenever
// the page calls for an answer) lend it no gesture: no full screen, no
// locked pointer, and the clipboard keeps what the user put there.
TEST_F(HostileAd, OurScriptsLendTheAdNoGesture) {
  GtkWindow* main = w.backend->toplevelOf(*w.delegate->window());
  gdk_clipboard_set_text(gdk_display_get_clipboard(gdk_display_get_default()), "the user's text");
  show("hostile-doors");
  std::vector<std::string> seen;
  ASSERT_TRUE(waitFor(
      [&] {
        for (std::string& d : otherWindows(main)) seen.push_back(d);
        std::string title = evaluate(*banner->webView(), "document.title");
        return title.rfind("Doors ", 0) == 0 && std::atoi(title.c_str() + 6) >= 4;
      },
      15))
      << "our scripts did not run in the page: " << evaluate(*banner->webView(), "document.title");
  settle(1);
  std::string title = evaluate(*banner->webView(), "document.title");
  EXPECT_EQ(title.find("full"), std::string::npos) << title;
  EXPECT_EQ(title.find("locked"), std::string::npos) << title;
  EXPECT_TRUE(seen.empty()) << "shown: " << seen.front();
  EXPECT_EQ(clipboardText(), "the user's text");
}

// What an ad stored (local storage, IndexedDB, the Cache API) is gone when
// the next ad shows, even from the same server.
TEST_F(HostileAd, NothingAnAdStoredOutlivesIt) {
  show("hostile-store");
  ASSERT_TRUE(waitFor(
      [&] { return evaluate(*banner->webView(), "document.title").rfind("Stored", 0) == 0; }, 15))
      << evaluate(*banner->webView(), "document.title");
  ASSERT_EQ(evaluate(*banner->webView(), "document.title"), "Stored");
  auto check = AdRequest::request();
  check->setAdditionalParameters(
      Dictionary{{"creative", Value("hostile-storecheck")}, {"refresh", Value("none")}});
  banner->loadRequest(check);
  ASSERT_TRUE(waitFor(
      [&] { return evaluate(*banner->webView(), "document.title").rfind("Found", 0) == 0; }, 15));
  EXPECT_EQ(evaluate(*banner->webView(), "document.title"), "Found null||");
}

}  // namespace
