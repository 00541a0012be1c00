/*
 * Checks that a reachability watcher for a host delivers its flags only on later passes of the
 * main loop, reports again only when reachability itself changes, and says nothing once the
 * watcher is destroyed before its first report.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "platform/net/reachability.h"
#include "platform/net/testing/test_server.h"

using namespace flumora::net;
using namespace flumora::net::testing;

namespace {

TEST(Reachability, ReportsOnceKnownOnTheMainLoop) {
  auto reach = Reachability::withHostName("127.0.0.1");
  std::vector<ReachabilityFlags> reports;
  reach->schedule([&](const ReachabilityFlags& f) { reports.push_back(f); });
  EXPECT_TRUE(reach->scheduled());
  EXPECT_TRUE(reports.empty()) << "reports come from the loop, not from schedule()";
  EXPECT_FALSE(reach->flags());
  ASSERT_TRUE(runLoopUntil([&] { return !reports.empty(); }));
  EXPECT_TRUE(reports[0].reachable);
  EXPECT_EQ(reach->flags(), reports[0]);
  // A network change that leaves the host as reachable as before is not reported again.
  g_signal_emit_by_name(g_network_monitor_get_default(), "network-changed", TRUE);
  // Gives any report the signal might cause time to arrive before the count is checked.
  runLoopFor(0.3);
  EXPECT_EQ(reports.size(), 1u);
  reach->unschedule();
  EXPECT_FALSE(reach->scheduled());
}

TEST(Reachability, DroppedWatcherReportsNothing) {
  bool called = false;
  {
    // The watcher is destroyed at the end of this block, before the loop has run even once.
    auto reach = Reachability::withHostName("127.0.0.1");
    reach->schedule([&](const ReachabilityFlags&) { called = true; });
  }
  // Runs the loop long enough that a report, if one were still pending, would reach the callback.
  runLoopFor(0.3);
  EXPECT_FALSE(called);
}

}  // namespace
