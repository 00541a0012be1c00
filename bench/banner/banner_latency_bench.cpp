// Banner latency on loopback against the ad network's stand-in, from
// loadRequest to the ad shown (didReceiveAd), cold (the script fetched) and
// warm (the script fresh on disk), beside a baseline that does the same work
// directly: the same HTTP fetches with libsoup, the same build page and ad
// HTML in bare WebKit web views. Without a display it runs itself on a
// virtual X server.
//
//   banner_latency_bench [ROUNDS]   (default 15)
//
// Figures are the median and the best of the rounds in milliseconds; ours
// and the baseline take turns round by round.

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../scratch_home.h"
#include "ads/banner/ad_banner_loader.h"
#include "ads/banner/ad_banner_view.h"
#include "ads/banner/ad_build_page.h"
#include "ads/foundation/ad_cached_file.h"
#include "ads/foundation/ad_macros.h"
#include "ads/foundation/ad_request.h"
#include "ads/foundation/ad_settings.h"
#include "ads/foundation/ad_statistics.h"
#include "ads/foundation/ad_types.h"
#include "platform/core/files.h"
#include "platform/core/run_loop.h"
#include "platform/core/user_defaults.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "support/service_process.h"

using namespace flumora;
using Clock = std::chrono::steady_clock;

namespace {

// Seconds that each waitFor gives its condition before giving up. A round that runs out of time
// comes back as -1, and main leaves it out of the figures.
constexpr double kWait = 30;

// Milliseconds on the steady clock since t, as a double: 0.0125 s reads as 12.5.
double msSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Spins the main run loop until done returns true or the seconds run out. Callers take the result
// of runUntil as whether done became true.
bool waitFor(const std::function<bool()>& done, double seconds = kWait) {
  return RunLoop::main().runUntil(done, seconds);
}

// Subscribes only to the two callbacks listed. Either one sets done, but only the failure sets
// failed, so done without failed means an ad was shown.
struct Shown : AdBannerViewDelegate {
  Shown()
      : AdBannerViewDelegate(
            {AdBannerViewCallback::DidReceiveAd, AdBannerViewCallback::DidFailToReceiveAd}) {}
  void adViewDidReceiveAd(AdBannerView&) override { done = true; }
  void adViewDidFailToReceiveAdWithError(AdBannerView&, const ErrorPtr&) override {
    done = failed = true;
  }
  bool done = false;
  bool failed = false;
};

// Ours: a new banner in the window, loadRequest to didReceiveAd.
double oursOnce(ui::ViewController& root) {
  // A new delegate and banner each call, so flags from an earlier round never carry over.
  auto events = std::make_shared<Shown>();
  // A 320x50 frame at y 430 in the 320x480 window, which is the bottom strip. The baseline sends
  // this same rectangle as ad_frame.
  auto banner = std::make_shared<AdBannerView>(ui::Rect(0, 430, 320, 50));
  banner->setAdUnitID("a14f2c96e03b7d5");
  banner->setRootViewController(&root);
  banner->setDelegate(events);
  root.view()->addSubview(banner);
  // The clock starts only after the banner is in the view hierarchy, so the time covers
  // loadRequest to the callback alone.
  auto start = Clock::now();
  banner->loadRequest(AdRequest::request());
  bool ok = waitFor([&] { return events->done; });
  double ms = msSince(start);
  // The banner leaves the root view, so the next round's banner is the only one in it.
  banner->removeFromSuperview();
  // -1 marks a round that failed or timed out; main drops negative values.
  return ok && !events->failed ? ms : -1;
}

// The baseline: the script and the ad fetched with libsoup, the build page
// in a web view outside any window, the ad in a web view in a window.
struct Baseline {
  SoupSession* session = soup_session_new();
  GtkWidget* window = nullptr;
  std::string script;

  // Presents a 320x50 toplevel window, so the ad's web view is shown in a window like the
  // banner's. webSession is set up before this body runs, even though it is declared below.
  Baseline() {
    window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 320, 50);
    gtk_window_present(GTK_WINDOW(window));
  }

  // One session for all its views, as the application has.
  WebKitNetworkSession* webSession = webkit_network_session_new_ephemeral();

  // Every view uses the one ephemeral network session. g_object_ref_sink takes the floating
  // reference, so each caller ends the view with g_object_unref. Hardware acceleration is switched
  // off for every view.
  WebKitWebView* newView() {
    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", webSession, nullptr));
    g_object_ref_sink(view);
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    return view;
  }

  // An asynchronous send, driven to completion by waitFor. It returns nullopt when the URL does
  // not make a message or when no bytes come back, because the callback passes no error out and a
  // failure shows only as null bytes.
  std::optional<std::string> get(const std::string& url) {
    SoupMessage* msg = soup_message_new("GET", url.c_str());
    if (!msg) return std::nullopt;
    struct Out {
      GBytes* bytes = nullptr;
      bool done = false;
    } out;
    soup_session_send_and_read_async(
        session, msg, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* o = static_cast<Out*>(data);
          o->bytes = soup_session_send_and_read_finish(SOUP_SESSION(source), result, nullptr);
          o->done = true;
        },
        &out);
    waitFor([&] { return out.done; });
    g_object_unref(msg);
    if (!out.bytes) return std::nullopt;
    gsize n = 0;
    auto* data = static_cast<const char*>(g_bytes_get_data(out.bytes, &n));
    // The body is built from n bytes, so embedded zeros are kept. Null data, as for an empty body,
    // gives an empty string.
    std::string body(data ? data : "", n);
    g_bytes_unref(out.bytes);
    return body;
  }

  // Like the banner's own web view, the ad's view exists before the load.
  double once(bool cold) {
    WebKitWebView* shown = newView();
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(shown));
    auto start = Clock::now();
    // Cold rounds fetch the script again, and warm rounds reuse the copy held from the last fetch.
    // A failed fetch leaves the string empty, so the next call fetches again even when warm.
    if (cold || script.empty()) {
      script = get(AdSettings::current().scriptBaseUrl() + std::string(AdBuildPage::kScriptPath))
                   .value_or("");
    }
    // The same parameters our loader sends.
    auto request = AdRequestPrivate::initWithRequest(*AdRequest::request());
    // ad_frame is the banner's rectangle in the window. ad_bounds is the same 320x50 rectangle
    // with y set to 0.
    Dictionary parameters = request->parameters();
    parameters.set("slotname", Value("a14f2c96e03b7d5"));
    Dictionary frame{
        {"x", Value(0.0)}, {"y", Value(430.0)}, {"w", Value(320.0)}, {"h", Value(50.0)}};
    parameters.set("ad_frame", Value(frame));
    frame.set("y", Value(0.0));
    parameters.set("ad_bounds", Value(frame));
    // A failure to write JSON gives an empty string, and the build page still loads.
    std::string json = AdMacros::jsonify(Value(parameters)).value_or("");

    // Filled by the decide-policy handler: answered ends the wait, and adUrl holds the url
    // parameter of the admsg: navigation.
    struct Build {
      std::string adUrl;
      bool answered = false;
    } build;
    WebKitWebView* hidden = newView();
    // Only navigation actions whose URI starts with "admsg:" are caught; anything else returns
    // FALSE and WebKit decides as usual. The query is split on "&". answered is set even when no
    // url is present, so the wait ends with adUrl empty and the round fails. Ignoring the decision
    // keeps the hidden view from navigating.
    g_signal_connect(hidden, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d,
                                    WebKitPolicyDecisionType type, gpointer data) -> gboolean {
                       if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
                       auto* action = webkit_navigation_policy_decision_get_navigation_action(
                           WEBKIT_NAVIGATION_POLICY_DECISION(d));
                       const char* uri =
                           webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                       if (!g_str_has_prefix(uri, "admsg:")) return FALSE;
                       auto* b = static_cast<Build*>(data);
                       GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
                       if (parsed && g_uri_get_query(parsed)) {
                         GHashTable* q = g_uri_parse_params(g_uri_get_query(parsed), -1, "&",
                                                            G_URI_PARAMS_NONE, nullptr);
                         if (q && g_hash_table_lookup(q, "url")) {
                           b->adUrl = static_cast<const char*>(g_hash_table_lookup(q, "url"));
                         }
                         if (q) g_hash_table_unref(q);
                       }
                       if (parsed) g_uri_unref(parsed);
                       b->answered = true;
                       webkit_policy_decision_ignore(d);
                       return TRUE;
                     }),
                     &build);
    // The ad server's base URL is the base URI, so the build page runs with that origin.
    webkit_web_view_load_html(hidden, AdBuildPage::html(script, json).c_str(),
                              AdSettings::current().adServerBaseUrl().c_str());
    bool answered = waitFor([&] { return build.answered; });
    // The handler is disconnected before the unref, so it can no longer reach build once this call
    // returns.
    g_signal_handlers_disconnect_by_data(hidden, &build);
    g_object_unref(hidden);
    // The ad is fetched only when the page answered with a URL. Otherwise ad is empty, ok is false
    // and the round returns -1.
    auto ad = answered && !build.adUrl.empty() ? get(build.adUrl) : std::nullopt;
    bool finished = false;
    // WEBKIT_LOAD_FINISHED here plays the part of didReceiveAd for the banner.
    g_signal_connect(shown, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                       if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
                     }),
                     &finished);
    // The ad HTML is loaded with its own URL as the base URI.
    if (ad) webkit_web_view_load_html(shown, ad->c_str(), build.adUrl.c_str());
    bool ok = ad && waitFor([&] { return finished; });
    double ms = msSince(start);
    g_signal_handlers_disconnect_by_data(shown, &finished);
    // The view leaves the window before its last reference is released.
    gtk_window_set_child(GTK_WINDOW(window), nullptr);
    g_object_unref(shown);
    return ok ? ms : -1;
  }
};

// median sorts a copy and takes the upper middle for an even count: {10, 12, 14, 20} gives index
// 2, which is 14. Both figures are 0 when there are no values.
struct Figures {
  std::vector<double> ms;
  double median() const {
    std::vector<double> v = ms;
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
  }
  double best() const { return ms.empty() ? 0 : *std::min_element(ms.begin(), ms.end()); }
};

// Returns -1 when a display exists, and main goes on. Otherwise execvp replaces this process with
// xvfb-run, which runs the same argv on a virtual screen; the GDK_BACKEND and GSK_RENDERER values
// are inherited by it. The function returns only when execvp fails, and then gives 0, so main
// exits with success and a skip notice.
int runUnderXvfbIfHeadless(int argc, char** argv) {
  if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")) return -1;
  std::vector<const char*> args = {"xvfb-run", "-a", "-s", "-screen 0 1024x768x24"};
  for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  setenv("GDK_BACKEND", "x11", 1);
  setenv("GSK_RENDERER", "cairo", 1);
  execvp("xvfb-run", const_cast<char* const*>(args.data()));
  std::fprintf(stderr, "banner_latency_bench: no display and no xvfb-run: skipped\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (int status = runUnderXvfbIfHeadless(argc, argv); status >= 0) return status;
  // atoi gives 0 for a non-number, which the max raises to 1.
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;

  // Held in unique_ptrs so that the end of main can release them in a fixed order.
  auto runtime = std::make_unique<flumora::bench::RuntimeFolder>();
  auto dir = std::make_unique<flumora::bench::ScratchHome>("flumora-banner-bench");
  auto ads = flumora::testing::ServiceProcess::start("flumora-ad-service");
  if (!ads) {
    std::fprintf(stderr, "banner_latency_bench: the ad network's stand-in did not start\n");
    return 1;
  }
  AdSettings settings;
  settings.scriptHost = settings.adServerHost = "127.0.0.1:" + std::to_string(ads->port());
  AdSettings::setCurrent(settings);

  auto backend = std::make_shared<gtk::GtkBackend>();
  ui::Backend::install(backend);
  auto window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 480));
  auto root = std::make_shared<ui::ViewController>("bench root");
  window->setRootViewController(root);
  window->makeKeyAndVisible();
  // Waits up to 10 s for the window's toplevel to be mapped; the result is ignored.
  waitFor([&] { return gtk_widget_get_mapped(GTK_WIDGET(backend->toplevelOf(*window))); }, 10);
  Baseline baseline;

  // Cold: no script on disk and no check date; warm: both fresh.
  auto forgetScript = [&] {
    // Puts the defaults at defaults-cold.plist in use, removes that file, then invalidates the
    // cached copy of the script at the same URL the baseline fetches.
    AdObjectPrivate::useUserDefaults(
        UserDefaults::openAtPath(dir->path() + "/defaults-cold.plist"));
    removeFile(dir->path() + "/defaults-cold.plist");
    if (auto file = AdCachedFile::initWithDelegate(
            nullptr, AdSettings::current().scriptBaseUrl() + std::string(AdBuildPage::kScriptPath)))
      file->invalidate();
  };
  // Index 1 is cold and index 0 is warm, matching the int loop variable cold.
  Figures ours[2], base[2];
  // One of each first, unmeasured: the engine's processes start.
  forgetScript();
  // The results of these first two runs are discarded.
  oursOnce(*root);
  baseline.once(true);
  // Opened once and reused by every warm run, so the fresh state from the unmeasured run stays in
  // place for the measured one.
  auto warmDefaults = UserDefaults::openAtPath(dir->path() + "/defaults-warm.plist");
  for (int round = 0; round < rounds; ++round) {
    // Each round runs cold, then warm, and within each one ours, then the baseline. The baseline's
    // warm run reuses the script it fetched in the same round's cold run.
    for (int cold = 1; cold >= 0; --cold) {
      if (cold) {
        forgetScript();
      } else {
        AdObjectPrivate::useUserDefaults(warmDefaults);
        oursOnce(*root);  // makes the copy and the date fresh
      }
      double a = oursOnce(*root);
      double b = baseline.once(cold);
      // Failed rounds are dropped, so the columns can hold different counts, and a column with no
      // successes prints 0.
      if (a >= 0) ours[cold].ms.push_back(a);
      if (b >= 0) base[cold].ms.push_back(b);
    }
  }
  std::printf("banner latency, loadRequest to ad shown, %d rounds (ms)\n", rounds);
  std::printf("%-6s %12s %12s %12s %12s %8s\n", "", "ours median", "ours best", "base median",
              "base best", "ratio");
  for (int cold = 1; cold >= 0; --cold) {
    // The ratio is 0 when the baseline has no median. Medians of 120 and 100 ms give 1.20x.
    double ratio = base[cold].median() > 0 ? ours[cold].median() / base[cold].median() : 0;
    std::printf("%-6s %12.1f %12.1f %12.1f %12.1f %7.2fx\n", cold ? "cold" : "warm",
                ours[cold].median(), ours[cold].best(), base[cold].median(), base[cold].best(),
                ratio);
  }
  std::printf("(ratio: ours median / baseline median; goal at most 1.2x)\n");
  // std::_Exit below neither flushes stdio nor runs destructors, so the output is flushed here.
  std::fflush(stdout);
  // The toolkit is not torn down: the process ends here, after its stand-in,
  // the engine's processes (which would go on writing to the folder) and its
  // folder are gone.
  ads.reset();
  // Waits for the descendant processes of this one, such as the engine's, to end before their
  // folders are removed.
  flumora::bench::waitForEnd(flumora::bench::descendantsOf(getpid()), 0);
  dir.reset();
  runtime.reset();
  std::_Exit(0);
}
