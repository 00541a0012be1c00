/*
 * Turns the server's refresh field and the outcome of each load into the next timer interval. Both
 * afterSuccess and afterFailure read the field through intervalFromField, store any non-zero
 * interval in reloadSeconds_, and record what they arm in armed_, which resumeInterval reuses
 * later. failures_ counts failures in a row, and a success resets it.
 */
#include "ads/banner/ad_reload_schedule.h"

#include <algorithm>
#include <cmath>

#include "ads/banner/ad_response_headers.h"
#include "ads/foundation/ad_settings.h"

namespace flumora {

std::optional<double> AdReloadSchedule::intervalFromField(std::optional<std::string_view> field,
                                                          double floor) {
  if (!field) return std::nullopt;
  auto seconds = AdResponseHeaders::secondsFromField(*field);
  if (!seconds || *seconds < 0) return std::nullopt;
  // Zero skips the floor, so a server "0" still means stop and is not raised to the floor.
  if (*seconds == 0) return 0.0;
  return std::max(*seconds, floor);
}

double AdReloadSchedule::afterSuccess(std::optional<std::string_view> field,
                                      const AdSettings& settings) {
  failures_ = 0;
  auto named = intervalFromField(field, settings.refreshFloor);
  if (named && *named == 0) {
    // Stopping leaves reloadSeconds_ as it was, so resumeInterval falls back to the last interval
    // the server named.
    armed_ = 0;
    return 0;
  }
  if (named) reloadSeconds_ = *named;
  armed_ = reloadSeconds_;
  // A field we cannot read still meant some interval: with none known yet,
  // the fallback keeps the banner refreshing.
  if (!named && field && armed_ == 0) armed_ = settings.fallbackReloadInterval;
  return armed_;
}

double AdReloadSchedule::afterFailure(std::optional<std::string_view> field,
                                      const AdSettings& settings) {
  ++failures_;
  auto named = intervalFromField(field, settings.refreshFloor);
  if (named && *named == 0) {
    armed_ = 0;
    return 0;
  }
  if (named) reloadSeconds_ = *named;
  double base = reloadSeconds_ > 0 ? reloadSeconds_ : settings.fallbackReloadInterval;
  // The cap bounds the back-off, never the server's own interval.
  double cap = std::max(base, settings.backoffCap);
  // The exponent stops at 30 so the doubling cannot run away. For example, with base 30 the third
  // failure in a row gives 30·2² = 120, which the cap then bounds.
  double delay = base * std::pow(2.0, std::min(failures_ - 1, 30));
  armed_ = std::min(delay, cap);
  return armed_;
}

}  // namespace flumora
