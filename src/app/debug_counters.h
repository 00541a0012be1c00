#pragma once

// Counts of what a long run must not pile up, printed on request
// (--debug-counters): live banners, web views and HTTP connections, and the
// pending timers and deferred calls of the main loop.

#include <string>

namespace flumora::app {

struct DebugCounters {
  long banners = 0;
  long webViews = 0;
  long timers = 0;
  long connections = 0;
};

DebugCounters debugCounters();
// "banners=1 web-views=3 timers=12 connections=0"
std::string describe(const DebugCounters& counters);
// Prints "counters: ..." on standard output now and every `seconds` after.
void printDebugCountersEvery(double seconds);

}  // namespace flumora::app
