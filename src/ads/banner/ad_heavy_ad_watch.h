#pragma once

// Whether a shown ad that nobody has pressed costs too much: more than 4 MiB
// of network, or more than 15 s of processor time in any 30 s, or 60 s in
// all (the limits browsers apply to ads). The loader samples the ad page's
// cost every kSampleInterval seconds (rarely, for the battery: each sample
// wakes the application) and unloads the ad when this says why.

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
  static constexpr double kWindow = 30;
  static constexpr double kWindowLimit = 15;
  static constexpr double kTotalLimit = 60;
  static constexpr double kSampleInterval = 5;

  // A new ad, whose view has cost `cost` so far (engines count per view).
  void start(const ui::PageCost& cost);
  // The view's cost now, at monotonic second `now`; why the ad is too heavy,
  // or none.
  std::optional<std::string> check(const ui::PageCost& cost, double now);

 private:
  uint64_t baseBytes_ = 0;
  double baseSeconds_ = -1;  // negative until the processor time is known
  // (second, processor seconds since the start) of the last kWindow seconds,
  // and the one sample before them.
  std::deque<std::pair<double, double>> samples_;
};

}  // namespace flumora
