#include "ads/banner/ad_heavy_ad_watch.h"

#include <algorithm>
#include <cstdio>

#include "ads/foundation/ad_settings.h"

namespace flumora {

void AdHeavyAdWatch::start(const ui::PageCost& cost) {
  samples_.clear();
  const AdSettings& settings = AdSettings::current();
  window_ = settings.heavyAdWindow;
  windowLimit_ = settings.heavyAdWindowLimit;
  totalLimit_ = settings.heavyAdTotalLimit;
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
  if (seconds > totalLimit_) {
    std::snprintf(why, sizeof why, "%.0f s of processor time", seconds);
    return why;
  }
  // The oldest sample within the window is where the window's time starts
  // (sampled once a second, it misses at most a second of it).
  samples_.emplace_back(now, seconds);
  while (now - samples_.front().first > window_) samples_.pop_front();
  double used = seconds - samples_.front().second;
  if (used > windowLimit_) {
    std::snprintf(why, sizeof why, "%.0f s of processor time in %.0f s", used,
                  now - samples_.front().first);
    return why;
  }
  return std::nullopt;
}

}  // namespace flumora
