#pragma once

// Whether a shown ad that nobody has pressed costs too much: more than 4 MiB
// of network, or more processor time than the settings allow (by default
// 15 s in any 30 s, or 60 s in all: the limits browsers apply to ads). The
// loader samples the ad page's cost every kSampleInterval seconds (rarely,
// for the battery: each sample wakes the application) and unloads the ad
// when this says why.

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

  // A new ad, whose view has cost `cost` so far (engines count per view);
  // the processor limits are the current settings'.
  void start(const ui::PageCost& cost);
  // The view's cost now, at monotonic second `now`; why the ad is too heavy,
  // or none.
  std::optional<std::string> check(const ui::PageCost& cost, double now);

 private:
  double window_ = 30, windowLimit_ = 15, totalLimit_ = 60;
  uint64_t baseBytes_ = 0;
  double baseSeconds_ = -1;  // negative until the processor time is known
  // (second, processor seconds since the start) of the last window_ seconds,
  // and the one sample before them.
  std::deque<std::pair<double, double>> samples_;
};

}  // namespace flumora
