/*
 * Takes a snapshot of live banners, web views and URL connections from their per-type live counts,
 * and of timers from the main run loop's pending count, then formats it as one line. The printer
 * prints once and then schedules a repeating main-loop timer that prints again each period.
 */
#include "app/debug_counters.h"

#include <cstdio>

#include "ads/banner/ad_banner_view.h"
#include "platform/core/live_count.h"
#include "platform/core/run_loop.h"
#include "platform/net/url_connection.h"
#include "platform/ui/web_view.h"

namespace flumora::app {

DebugCounters debugCounters() {
  DebugCounters c;
  c.banners = LiveCount<AdBannerView>::live();
  c.webViews = LiveCount<ui::WebView>::live();
  c.timers = long(RunLoop::main().pendingCount());
  c.connections = LiveCount<net::UrlConnection>::live();
  return c;
}

std::string describe(const DebugCounters& c) {
  return "banners=" + std::to_string(c.banners) + " web-views=" + std::to_string(c.webViews) +
         " timers=" + std::to_string(c.timers) + " connections=" + std::to_string(c.connections);
}

void printDebugCountersEvery(double seconds) {
  auto print = [] {
    std::printf("counters: %s\n", describe(debugCounters()).c_str());
    std::fflush(stdout);
  };
  // Printing before scheduling gives a first line without waiting a whole period.
  print();
  // The timer is one of the counted timers, every time alike.
  RunLoop::main().scheduleTimer(seconds, true, [print](Timer&) { print(); });
}

}  // namespace flumora::app
