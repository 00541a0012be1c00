#pragma once

// When the banner loads its next ad. The ad server names the interval in
// its refresh field; the banner keeps the last one it named and reuses it
// when a later answer names none. Failures never leave the banner without a
// next attempt: they retry after the last interval (or a fallback when none
// is known yet), doubling with each failure in a row up to a cap; a success
// ends the back-off.

#include <optional>
#include <string_view>

namespace flumora {

struct AdSettings;

class AdReloadSchedule {
 public:
  // The interval a refresh field asks for, in seconds: absent when the field
  // is absent or empty, or holds no finite, non-negative number (a bad field
  // must not decide how often we ask); 0 (stop) as it stands; anything else
  // at least `floor`, so that a tiny value cannot make a request storm.
  static std::optional<double> intervalFromField(std::optional<std::string_view> field,
                                                 double floor);

  // After the server answered with an ad: the interval to arm (0: none). A
  // field of "0" arms nothing and keeps the stored interval; a field that
  // holds no interval counts as absent, except that with no interval known
  // it arms the fallback rather than nothing.
  double afterSuccess(std::optional<std::string_view> field, const AdSettings& settings);
  // After a load failed, with the field of the failed answer when there was
  // one: the interval to arm. "0" from the server still stops.
  double afterFailure(std::optional<std::string_view> field, const AdSettings& settings);
  // The timer was stopped (background, full screen): what to arm when it may
  // run again; the full interval starts again. 0: none.
  double resumeInterval() const { return armed_ > 0 ? armed_ : reloadSeconds_; }

  // The last non-zero interval the server named; 0 until it names one.
  double reloadSeconds() const { return reloadSeconds_; }
  int consecutiveFailures() const { return failures_; }

 private:
  double reloadSeconds_ = 0;
  double armed_ = 0;
  int failures_ = 0;
};

}  // namespace flumora
