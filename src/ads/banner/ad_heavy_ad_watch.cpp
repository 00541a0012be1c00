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
  lastBytes_ = cost.networkBytes;
  interval_ = kSampleInterval;
  receiving_ = false;
}

void AdHeavyAdWatch::paceAfter(uint64_t bytes, std::optional<bool> working) {
  // Under a 64 KiB download and under 5% of a processor count as rest; not
  // knowing yet is no rest.
  bool resting = bytes - std::min(lastBytes_, bytes) < 64 * 1024 && working == false && !receiving_;
  lastBytes_ = bytes;
  interval_ = resting ? std::min(interval_ * 2, kQuietInterval) : kSampleInterval;
}

std::optional<std::string> AdHeavyAdWatch::check(const ui::PageCost& cost, double now) {
  char why[96];
  uint64_t bytes = cost.networkBytes - std::min(baseBytes_, cost.networkBytes);
  if (bytes > kNetworkLimit) {
    std::snprintf(why, sizeof why, "%.1f MiB of network", double(bytes) / (1024 * 1024));
    return why;
  }
  if (cost.openResponseSeconds > kOpenResponseLimit) {
    std::snprintf(why, sizeof why, "network it cannot count (a response still coming after %.0f s)",
                  cost.openResponseSeconds);
    return why;
  }
  receiving_ = cost.openResponseSeconds > 0;
  if (cost.unansweredSeconds >= kUnansweredLimit) {
    std::snprintf(why, sizeof why, "no answer from its page for %.0f s", cost.unansweredSeconds);
    return why;
  }
  if (cost.processorSeconds < 0) {  // not measured (yet): the network alone tells
    // A question still open is no rest: it may be a hang beginning.
    paceAfter(cost.networkBytes,
              cost.unansweredSeconds > 0 ? std::nullopt : std::optional<bool>(false));
    return std::nullopt;
  }
  if (baseSeconds_ < 0) baseSeconds_ = cost.processorSeconds;
  double seconds = cost.processorSeconds - baseSeconds_;
  if (seconds > totalLimit_) {
    std::snprintf(why, sizeof why, "%.0f s of processor time", seconds);
    return why;
  }
  // A sample is placed at the time it was measured, which may be a moment
  // before it is read; a reading seen before adds nothing.
  double at = cost.processorMeasuredAt >= 0 ? std::min(cost.processorMeasuredAt, now) : now;
  if (!samples_.empty() && at <= samples_.back().first) {
    paceAfter(cost.networkBytes, std::nullopt);
    return std::nullopt;
  }
  std::optional<bool> working;
  if (!samples_.empty())
    working = seconds - samples_.back().second > 0.05 * (at - samples_.back().first);
  // The window's time starts at at - window_: between two samples, it is
  // read off the straight line between them, so that sparse samples neither
  // shorten the window nor stretch it.
  samples_.emplace_back(at, seconds);
  while (samples_.size() > 2 && at - samples_[1].first >= window_) samples_.pop_front();
  double from = std::max(samples_.front().first, at - window_);
  double atFrom = samples_.front().second;
  if (samples_.size() > 1 && from > samples_.front().first) {
    const auto& [t0, s0] = samples_[0];
    const auto& [t1, s1] = samples_[1];
    atFrom = s0 + (s1 - s0) * (from - t0) / (t1 - t0);
  }
  double used = seconds - atFrom;
  if (used > windowLimit_) {
    std::snprintf(why, sizeof why, "%.0f s of processor time in %.0f s", used, at - from);
    return why;
  }
  paceAfter(cost.networkBytes, working);
  return std::nullopt;
}

}  // namespace flumora
