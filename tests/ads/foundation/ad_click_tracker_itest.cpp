/*
 * Drives AdClickTracker against a local TestServer and records which delegate callbacks arrive.
 * The fixture gives each test one tracker whose delegate is a Listener that logs redirects and
 * failures as strings. Tests compare that log, the tracker's trackingURL, the server's request log
 * and the files on disk. The platform's background-task support is switched on by default. The
 * process-wide tracking count is checked with that support off. The fixture's destructor switches
 * it back on for later tests.
 */
#include <gtest/gtest.h>

#include "../../platform/net/isolated_env.h"
#include "../ad_stats_fixture.h"
#include "ads/foundation/ad_click_tracker.h"
#include "platform/core/files.h"
#include "platform/net/testing/test_server.h"
#include "platform/ui/application.h"

using namespace flumora;
using namespace flumora::net::testing;
using Events = std::vector<std::string>;

namespace {

// Subscribes only to the redirect and failure callbacks; each call appends one entry, so
// duplicates would show up in the log.
struct Listener : AdClickTrackerDelegate {
  Listener()
      : AdClickTrackerDelegate(
            {AdClickTrackerCallback::DidRedirect, AdClickTrackerCallback::DidFail}) {}
  void trackerDidRedirect(AdClickTracker&, const Url& url) override {
    events.push_back("redirect " + url.absoluteString());
  }
  void trackerDidFailWithError(AdClickTracker&, const ErrorPtr&) override {
    events.push_back("fail");
  }
  Events events;
};

struct AdClickTrackerTest : ::testing::Test, flumora::testing::AdStatsFixture {
  TestServer server;
  Listener listener;
  std::unique_ptr<AdClickTracker> tracker = std::make_unique<AdClickTracker>();

  AdClickTrackerTest() {
    (void)kIsolatedDataHome;
    tracker->setDelegate(&listener);
    ui::Application::shared().setMultitaskingSupported(true);
  }
  // Restores multitasking even when a test turned it off, since Application::shared() outlives the
  // fixture.
  ~AdClickTrackerTest() override { ui::Application::shared().setMultitaskingSupported(true); }

  // Waits for the tracker to finish, then keeps the loop running 0.1 more so a second, unwanted
  // report would land in events before the test checks them.
  void ping(std::string_view path) {
    tracker->trackURL(server.url(path));
    ASSERT_TRUE(runLoopUntil([&] { return tracker->hasTracked(); }));
    runLoopFor(0.1);  // a late second report would arrive now
  }
  // Whether a fetch of that URL left its file in the caches folder.
  bool keptOnDisk(const Url& url) {
    // Built with no delegate and never fetched; it is used only to work out where a cached copy of
    // url would be.
    AdCachedFile probe(nullptr, url);
    return probe.filePath() && fileExists(*probe.filePath());
  }
};

TEST_F(AdClickTrackerTest, RedirectToAStoreLinkIsOneSuccessAndRecordsTheTicket) {
  stats().urlForClick(*Url::fromString("http://c.test/c?ai=1"));
  server.respond("/pcs/view", 302, "", {{"Location", "store-apps://details?id=org.example"}});
  // The request path "/pcs/view" with its first four characters "/pcs" removed gives the "/view"
  // expected below; the query is not part of it.
  ping("/pcs/view?xai=1");
  EXPECT_EQ(listener.events, Events{"redirect store-apps://details?id=org.example"});
  EXPECT_EQ(tracker->trackingURL()->absoluteString(), "store-apps://details?id=org.example");
  // The loopback stand-in is the click server: the ticket is the path from its fifth character.
  EXPECT_EQ(stats().timingNamed("pcl")->valueForKey("pit"), Value("/view"));
  // The store-scheme Location is reported but never requested, so the server saw only the first
  // request.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(AdClickTrackerTest, WebRedirectThenOkEndsAtTheLastUrlAndKeepsNoBody) {
  server.respond("/start", 302, "", {{"Location", server.url("/landing").absoluteString()}});
  server.respond("/landing", 200, "<html>ad landing body</html>");
  ping("/start");
  // The single redirect event carries the final landing URL, not each hop.
  EXPECT_EQ(listener.events, Events{"redirect " + server.url("/landing").absoluteString()});
  EXPECT_EQ(tracker->trackingURL(), server.url("/landing"));
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_FALSE(keptOnDisk(server.url("/start")));
}

// A ping of a URL whose copy the loader keeps (the ad-building script's,
// say) leaves that copy alone, and a ping of a new host leaves no folder.
TEST_F(AdClickTrackerTest, APingKeepsNoCopyAndTouchesNoneOnDisk) {
  server.respond("/script.js", 200, "var kept = 1;");
  AdCachedFile script(nullptr, server.url("/script.js"));
  // validate starts an asynchronous fetch; the copy is on disk only once isFetching turns false.
  script.validate();
  ASSERT_TRUE(runLoopUntil([&] { return !script.isFetching(); }));
  ASSERT_TRUE(keptOnDisk(server.url("/script.js")));
  ping("/script.js");
  // The copy's content is unchanged after the ping fetched the same URL.
  EXPECT_EQ(script.content(), "var kept = 1;");
  EXPECT_EQ(server.requests().back().headers.value("If-Modified-Since"), std::nullopt)
      << "a ping asks about no copy";

  std::string folder = *cachesDirectory() + "/localhost";
  // Uses the "localhost" host name so the ping targets a host whose folder must not appear under
  // caches.
  tracker->trackURL(
      *Url::fromString("http://localhost:" + std::to_string(server.port()) + "/script.js"));
  ASSERT_TRUE(runLoopUntil([&] { return tracker->hasTracked(); }));
  EXPECT_FALSE(fileExists(folder));
}

TEST_F(AdClickTrackerTest, ServerErrorIsReportedOnce) {
  server.respond("/bad", 500, "oops");
  ping("/bad");
  EXPECT_EQ(listener.events, Events{"fail"});
  // The same tracker pings again after a failure.
  server.respond("/ok", 200);
  // A failure leaves the tracker usable: the log gains one redirect entry after the earlier
  // "fail".
  ping("/ok");
  EXPECT_EQ(listener.events, (Events{"fail", "redirect " + server.url("/ok").absoluteString()}));
}

TEST_F(AdClickTrackerTest, SecondTrackAbandonsTheFirstWithoutAReport) {
  server.respond("/one", 200);
  server.respond("/two", 200);
  tracker->trackURL(server.url("/one"));
  tracker->trackURL(server.url("/two"));
  tracker->trackURL(std::nullopt);  // ignored: the second ping goes on
  ASSERT_TRUE(runLoopUntil([&] { return tracker->hasTracked(); }));
  runLoopFor(0.1);
  // Only the second ping is reported; the first was dropped without a failure event.
  EXPECT_EQ(listener.events, Events{"redirect " + server.url("/two").absoluteString()});
}

TEST_F(AdClickTrackerTest, BackgroundTasksKeepPingsAliveWhereThePlatformHasThem) {
  ui::Application& app = ui::Application::shared();
  server.respond("/p", 200);
  size_t tasks = app.backgroundTaskCount();
  tracker->trackURL(server.url("/p"));
  // One background task is open while the ping runs, and the process-wide count stays off because
  // background tasks are available.
  EXPECT_EQ(app.backgroundTaskCount(), tasks + 1);
  EXPECT_FALSE(AdClickTracker::activeTrackings());
  ASSERT_TRUE(runLoopUntil([&] { return tracker->hasTracked(); }));
  EXPECT_EQ(app.backgroundTaskCount(), tasks);

  // The background time runs out: the ping is abandoned, quietly.
  tracker->trackURL(server.url("/p"));
  // Expiring the tasks drops the running ping: no finish, no URL, no extra event, and the task
  // count goes back to its start.
  app.expireBackgroundTasks();
  runLoopFor(0.2);
  EXPECT_FALSE(tracker->hasTracked());
  EXPECT_FALSE(tracker->trackingURL());
  EXPECT_EQ(listener.events.size(), 1u);
  EXPECT_EQ(app.backgroundTaskCount(), tasks);
}

// With multitasking off, running pings are counted across all trackers instead of with background
// tasks.
TEST_F(AdClickTrackerTest, WithoutBackgroundTasksTheProcessCountsRunningPings) {
  ui::Application::shared().setMultitaskingSupported(false);
  server.respond("/p", 200);
  AdClickTracker other;
  tracker->trackURL(server.url("/p"));
  EXPECT_TRUE(AdClickTracker::activeTrackings());
  // An idle tracker's reset does not hide the running ping.
  other.reset();
  EXPECT_EQ(AdClickTracker::trackingCount(), 1u);
  other.trackURL(server.url("/p"));
  EXPECT_EQ(AdClickTracker::trackingCount(), 2u);
  ASSERT_TRUE(runLoopUntil([&] { return tracker->hasTracked() && other.hasTracked(); }));
  EXPECT_EQ(AdClickTracker::trackingCount(), 0u);
  tracker->reset();
  // Resetting a tracker that has already finished leaves the count at 0 rather than taking it
  // below.
  EXPECT_EQ(AdClickTracker::trackingCount(), 0u);
}

TEST_F(AdClickTrackerTest, DelegateMayReleaseTheTrackerWhenItHears) {
  struct Releaser : AdClickTrackerDelegate {
    Releaser() : AdClickTrackerDelegate({AdClickTrackerCallback::DidRedirect}) {}
    // Destroys the tracker from inside its own callback.
    void trackerDidRedirect(AdClickTracker&, const Url&) override { owned.reset(); }
    std::unique_ptr<AdClickTracker> owned;
  } releaser;
  server.respond("/store", 302, "", {{"Location", "store-apps://x"}});
  releaser.owned = std::make_unique<AdClickTracker>();
  releaser.owned->setDelegate(&releaser);
  releaser.owned->trackURL(server.url("/store"));
  ASSERT_TRUE(runLoopUntil([&] { return !releaser.owned; }));
  runLoopFor(0.1);  // the refused redirect unwinds without its tracker
  // An absolute 0 here: the tracker's background task was ended even though the tracker itself was
  // gone.
  EXPECT_EQ(ui::Application::shared().backgroundTaskCount(), 0u);
}

}  // namespace
