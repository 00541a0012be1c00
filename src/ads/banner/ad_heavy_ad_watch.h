#pragma once

// Whether a shown ad that nobody has pressed costs too much: more than 4 MiB
// of network, or more processor time than the settings allow (by default
// 15 s in any 30 s, or 60 s in all: the limits browsers apply to ads). The
// loader samples the ad page's cost every nextInterval() seconds and unloads
// the ad when this says why. Each sample wakes the application and the ad's
// page process, so an ad at rest is sampled rarely: the gap doubles from
// kSampleInterval up to kQuietInterval while the ad neither works nor
// downloads, and is back at kSampleInterval as soon as it does. A page whose
// process leaves the question for its time unanswered for kUnansweredLimit
// seconds is hung (a script that never returns, a blocked page): too heavy
// too, and as it measures nothing, its process has to be ended. A response
// still coming after kOpenResponseLimit seconds (a stream that may never
// end) cannot be counted, so it counts as too much network; while one is
// coming the ad is sampled at the full pace.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

#include "platform/ui/page_cost.h"

namespace flumora {

class AdHeavyAdWatch {
 public:
  static constexpr uint64_t kNetworkLimit = 4 * 1024 * 1024;
  static constexpr double kSampleInterval = 5;
  static constexpr double kQuietInterval = 30;
  static constexpr double kUnansweredLimit = 4;
  static constexpr double kOpenResponseLimit = 30;

  // A new ad, whose view has cost `cost` so far (engines count per view);
  // the processor limits are the current settings'.
  void start(const ui::PageCost& cost);
  // The view's cost now, at monotonic second `now`; why the ad is too heavy,
  // or none.
  std::optional<std::string> check(const ui::PageCost& cost, double now);
  // Seconds until the next sample.
  double nextInterval() const { return interval_; }

 private:
  // The gap to the next sample, after one that saw `bytes` received so far
  // and the processor `working` or not (none: cannot tell yet).
  void paceAfter(uint64_t bytes, std::optional<bool> working);
  bool receiving_ = false;  // a response was coming at the last sample

  double window_ = 30, windowLimit_ = 15, totalLimit_ = 60;
  uint64_t baseBytes_ = 0;
  double baseSeconds_ = -1;  // negative until the processor time is known
  double interval_ = kSampleInterval;
  uint64_t lastBytes_ = 0;  // at the last sample
  // (second, processor seconds since the start) of the last window_ seconds,
  // and the one sample before them.
  std::deque<std::pair<double, double>> samples_;
};

}  // namespace flumora
