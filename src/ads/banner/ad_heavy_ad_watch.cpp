#include "ads/banner/ad_heavy_ad_watch.h"

#include <algorithm>
#include <cstdio>

namespace flumora {

void AdHeavyAdWatch::start(const ui::PageCost& cost) {
  samples_.clear();
  baseBytes_ = cost.networkBytes;
  baseSeconds_ = cost.processorSeconds;
}

std::optional<std::string> AdHeavyAdWatch::check(const ui::PageCost& cost, double now) {
  char why[96];
  uint64_t bytes = cost.networkBytes - std::min(baseBytes_, cost.networkBytes);
  if (bytes > kNetworkLimit) {
    std::snprintf(why, sizeof why, "%.1f MiB of network", double(bytes) / (1024 * 1024));
    return why;
  }
  if (cost.processorSeconds < 0) return std::nullopt;  // not measured (yet)
  if (baseSeconds_ < 0) baseSeconds_ = cost.processorSeconds;
  double seconds = cost.processorSeconds - baseSeconds_;
  if (seconds > kTotalLimit) {
    std::snprintf(why, sizeof why, "%.0f s of processor time", seconds);
    return why;
  }
  // The window's time starts at now - kWindow: between two samples, it is
  // read off the straight line between them, so that sparse samples neither
  // shorten the window nor stretch it.
  samples_.emplace_back(now, seconds);
  while (samples_.size() > 2 && now - samples_[1].first >= kWindow) samples_.pop_front();
  double from = std::max(samples_.front().first, now - kWindow);
  double atFrom = samples_.front().second;
  if (samples_.size() > 1 && from > samples_.front().first) {
    const auto& [t0, s0] = samples_[0];
    const auto& [t1, s1] = samples_[1];
    atFrom = s0 + (s1 - s0) * (from - t0) / (t1 - t0);
  }
  double used = seconds - atFrom;
  if (used > kWindowLimit) {
    std::snprintf(why, sizeof why, "%.0f s of processor time in %.0f s", used, now - from);
    return why;
  }
  return std::nullopt;
}

}  // namespace flumora
