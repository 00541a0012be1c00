// The GTK web engine against the content stand-in: what reaches the server
// for fresh and plain loads, a stalled page's time-out, and a response the
// engine cannot show going to the desktop's application for its type, and
// which views share an engine process (the first one taking the process
// started before it).

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "../core/temp_dir.h"
#include "app/content_sites.h"
#include "platform/core/files.h"
#include "platform/core/run_loop.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/web_engine_gtk.h"
#include "platform/net/url_cache.h"
#include "platform/net/url_error.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/web_view.h"
#include "platform/ui/window.h"
#include "support/process_tree.h"
#include "support/real_time.h"

using namespace flumora;
using namespace flumora::ui;

using flumora::testing::waitFor;

namespace {
struct Recorder : WebViewDelegate {
  Recorder() : WebViewDelegate({WebViewCallback::DidFinishLoad, WebViewCallback::DidFailLoad}) {}
  void didFinishLoad(WebView&) override { ++finishes; }
  void didFailLoad(WebView&, ErrorPtr e) override { failures.push_back(e); }
  int finishes = 0;
  std::vector<ErrorPtr> failures;
};

// One display, stand-in and web view for the program. The desktop's
// applications come from a data folder of our own, set before GIO reads any.
struct World {
  flumora::testing::TempDir dir;
  std::unique_ptr<flumora::testing::ContentSites> sites;
  std::shared_ptr<gtk::GtkBackend> backend;
  std::shared_ptr<Window> window;
  std::shared_ptr<ViewController> root;
  std::shared_ptr<WebView> web;

  // Builds everything in a fixed order. The temp folder becomes the XDG home before the handler
  // files are written and before GIO can read them. The backend is installed before the first
  // Window is made. The engine starts early, before the WebView exists, so that the view takes
  // that process, which the last test counts on.
  World() {
    dir.useForXdg();
    registerPlaylistHandler();
    sites = flumora::testing::ContentSites::start();
    backend = std::make_shared<gtk::GtkBackend>();
    Backend::install(backend);
    window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    root = std::make_shared<ViewController>("engine e2e root");
    window->setRootViewController(root);
    // As the application does: the engine starts before the first view.
    gtk::GtkWebEngine::startEarly();
    web = std::make_shared<WebView>(Rect(0, 0, 320, 400));
    root->view()->addSubview(web);
    window->makeKeyAndVisible();
  }

  // A handler for playlists that notes the URIs it is given.
  void registerPlaylistHandler() {
    std::string script = dir / "note-playlist.sh";
    // The script appends its first argument and a newline to handedFile(). The Exec line passes
    // %u, so each URI the player is given becomes one line, and the playlist test expects exactly
    // one.
    std::ofstream(script) << "#!/bin/sh\necho \"$1\" >> '" << handedFile() << "'\n";
    // 0755 makes the script executable so the Exec line can run it.
    g_chmod(script.c_str(), 0755);
    createDirectories(dir / "data/applications");
    std::ofstream(dir / "data/applications/org.flumora.test.Player.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test Player\nExec=" << script
        << " %u\nMimeType=audio/x-scpls;\n";
    createDirectories(dir / "config");
    // Makes the test player the default for audio/x-scpls, the type the playlist response is
    // opened with.
    std::ofstream(dir / "config/mimeapps.list")
        << "[Default Applications]\naudio/x-scpls=org.flumora.test.Player.desktop\n";
  }
  std::string handedFile() const { return dir / "handed-to-player.txt"; }

  // How many requests for `path` the content site has had.
  int requestsFor(const std::string& path) {
    SoupSession* session = soup_session_new();
    char* escaped = g_uri_escape_string(path.c_str(), nullptr, TRUE);
    std::string url = sites->origin("content") + "/.stand-in/requests?path=" + escaped;
    g_free(escaped);
    SoupMessage* m = soup_message_new("GET", url.c_str());
    GBytes* body = soup_session_send_and_read(session, m, nullptr, nullptr);
    // -1 when no body comes back, so a failed query never equals an expected count; otherwise the
    // number at the start of the body is read.
    int count = body ? std::atoi(static_cast<const char*>(g_bytes_get_data(body, nullptr))) : -1;
    if (body) g_bytes_unref(body);
    g_object_unref(m);
    g_object_unref(session);
    return count;
  }
};

// The engine's page processes that this program started.
int pageProcesses() {
  int count = 0;
  for (const auto& [pid, info] : flumora::testing::processTree(getpid()))
    count += info.name.rfind("WebKitWebProces", 0) == 0;
  return count;
}

World& world() {
  static World* w = new World();
  return *w;
}

class WebEngineE2E : public ::testing::Test {
 protected:
  // The first fixture constructed builds the World.
  World& w = world();
  Recorder d;
  void SetUp() override {
    // Stops the test before it uses a null `sites`.
    ASSERT_TRUE(w.sites) << "the content stand-in did not start";
    w.web->setDelegate(&d);
  }
  // The recorder dies with the fixture while the view lives on, so the view must not keep pointing
  // at it.
  void TearDown() override { w.web->setDelegate(nullptr); }

  void load(const std::string& url,
            net::CachePolicy policy = net::CachePolicy::UseProtocolCachePolicy,
            double timeout = 60) {
    // Counts loads already ended, so earlier loads in the same test do not satisfy the wait. With
    // 3 finishes and no failures, `before` is 3 and the wait ends at the fourth ending.
    int before = d.finishes + int(d.failures.size());
    w.web->loadRequest(net::UrlRequest(Url::fromString(url), policy, timeout));
    ASSERT_TRUE(waitFor([&] { return d.finishes + int(d.failures.size()) > before; }))
        << url << " neither finished nor failed";
  }
};

TEST_F(WebEngineE2E, FreshLoadsReachTheServerAndOnceTheSharedCacheIsEmptyNothingIsKept) {
  const std::string first = "/quellbar/flashdon.html", second = "/quellbar/flashdon-shorts.html";
  const std::string origin = w.sites->origin("content");
  // Answers that may be kept for ten minutes, loaded in turn (loading the
  // page on screen again would be a reload).
  auto plain = [&](const std::string& path) { load(origin + path + "?max-age=600"); };
  plain(first);
  plain(second);
  plain(first);
  // Counts for first run 1, then 2 after the fresh load. For second they run 1 after the first
  // plain load, 2 after the cache is emptied, 3 at the end. First reaches 3 as well.
  EXPECT_EQ(w.requestsFor(first), 1) << "a plain load may be answered from the cache";
  load(origin + first + "?max-age=600", net::CachePolicy::ReloadIgnoringLocalCacheData);
  EXPECT_EQ(w.requestsFor(first), 2) << "a fresh load reaches the server";

  // A shared cache of zero size in both limits. The test expects the engine to drop what it kept
  // earlier and cache nothing afterwards.
  net::UrlCache::setSharedUrlCache(std::make_shared<net::UrlCache>(0, 0));
  plain(second);
  EXPECT_EQ(w.requestsFor(second), 2) << "what the engine kept before is gone";
  plain(first);
  plain(second);
  EXPECT_EQ(w.requestsFor(first), 3) << "the engine keeps nothing any more";
  EXPECT_EQ(w.requestsFor(second), 3) << "the engine keeps nothing any more";
  EXPECT_TRUE(d.failures.empty());
}

TEST_F(WebEngineE2E, AStalledPageFailsWithTheTimeOutErrorAfterTheRequestsTimeOut) {
  // The clock spans the whole load, from the request to the failure.
  auto start = std::chrono::steady_clock::now();
  load(w.sites->origin("content") + "/quellbar/flashdon.html?stall=1",
       net::CachePolicy::ReloadIgnoringLocalCacheData, 1.5);
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(d.failures.size(), 1u);
  EXPECT_EQ(d.failures[0]->domain(), net::kUrlErrorDomain);
  EXPECT_EQ(d.failures[0]->code(), net::kUrlErrorTimedOut) << d.failures[0]->description();
  // 1.4 rather than 1.5 leaves a tenth of a second of slack against the 1.5 s time-out.
  EXPECT_GE(elapsed, 1.4);
  EXPECT_FALSE(w.web->isLoading());
}

TEST_F(WebEngineE2E, APlaylistGoesToTheDesktopsPlayerAndTheLoadEndsQuietly) {
  const std::string playlist = w.sites->origin("radio") + "/sbin/tunein-station.pls?id=663859";
  load(playlist);
  // Handing the response to another application counts as a finish, not a failure.
  EXPECT_EQ(d.finishes, 1);
  EXPECT_TRUE(d.failures.empty()) << d.failures[0]->description();
  EXPECT_FALSE(w.web->isLoading());
  std::optional<std::string> handed;
  // The player runs as a separate process and appends to the file later. readFile gives nothing
  // until the file exists, so this waits up to 10 s.
  ASSERT_TRUE(waitFor([&] { return (handed = readFile(w.handedFile())).has_value(); }, 10))
      << "the player was not started";
  // The player receives the playlist's own URL, once.
  EXPECT_EQ(*handed, playlist + "\n");
}

TEST_F(WebEngineE2E, AViewMadeToShareAProcessRunsInItsRelativesProcessAndOthersGetTheirOwn) {
  load(w.sites->origin("content") + "/quellbar/flashdon.html");
  int before = pageProcesses();
  // Only the main view has loaded so far, so exactly one page process should exist.
  EXPECT_EQ(before, 1) << "the first view did not take the page process started early";
  auto loadIn = [&](WebView& view) {
    // The recorder is local to the lambda, so the delegate is cleared before it goes out of scope.
    Recorder r;
    view.setDelegate(&r);
    view.loadHTMLString("<p>beside</p>", w.sites->origin("content") + "/");
    EXPECT_TRUE(waitFor([&] { return r.finishes + r.failures.size() > 0; }));
    EXPECT_EQ(r.finishes, 1);
    view.setDelegate(nullptr);
  };
  // The second argument names the view whose process this one should share.
  auto sharing = std::make_shared<WebView>(Rect(0, 0, 1, 1), w.web.get());
  sharing->setHidden(true);
  loadIn(*sharing);
  EXPECT_EQ(pageProcesses(), before) << "the view sharing a process started one of its own";
  auto own = std::make_shared<WebView>(Rect(0, 0, 1, 1));
  own->setHidden(true);
  loadIn(*own);
  // Exactly one more process: the view made without a relative.
  EXPECT_EQ(pageProcesses(), before + 1) << "a view of its own shares a process";
}

}  // namespace
