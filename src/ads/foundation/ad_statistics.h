#pragma once

// What happened since the previous ad request (clicks, click and landing-page
// timings, in-app browser navigations, flags), handed to the next request
// under the parameter names the ad server reads, and cleared by that report.
// One shared instance per process; counters and flags persist in the
// "shared" statistics store, timings in the "shared" timing manager.
//
// The store is saved after each report, when the application goes to the
// background and when it terminates, so a killed process loses at most the
// counts of the current request.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ads/foundation/ad_statistics_core.h"
#include "ads/signals/ad_timing.h"
#include "platform/core/notification_center.h"
#include "platform/core/url.h"
#include "platform/core/value.h"

namespace flumora {

inline constexpr std::string_view kAdParameterSessionID = "session_id";
inline constexpr std::string_view kAdParameterPriorClickCount = "pcc";
inline constexpr std::string_view kAdParameterPriorLandingPageNavCount = "plpnc";
inline constexpr std::string_view kAdParameterPriorLandingPageSSLNavCount = "plpsnc";
inline constexpr std::string_view kAdParameterTotalAdRequests = "preqs";
inline constexpr std::string_view kAdParameterPriorClickBreakOut = "pcbo";
inline constexpr std::string_view kAdParameterPriorClickBackgroundedApp = "pclb";
inline constexpr std::string_view kAdParameterAppOpenInterstitialTimedOut = "aoi_timedout";
inline constexpr std::string_view kAdParameterAppOpenInterstitialNoFill = "aoi_nofill";
inline constexpr std::string_view kAdParameterPriorRequestLatency = "prl";
inline constexpr std::string_view kAdParameterPriorPreClickLatency = "ppcl";
inline constexpr std::string_view kAdParameterPriorClickLatency = "pcl";
inline constexpr std::string_view kAdParameterPriorClickRedirectLatency = "pcrl";
inline constexpr std::string_view kAdParameterPriorLandingPageLoad = "plpl";
inline constexpr std::string_view kAdParameterPriorLandingPageDuration = "plpd";
inline constexpr std::string_view kAdParameterTimeSinceFirstRequest = "ptime";
inline constexpr std::string_view kAdParameterPriorClickString = "pai";
inline constexpr std::string_view kAdParameterPriorImpressionTicketString = "pit";

class UserDefaults;

class AdStatistics {
 public:
  // Made on first use; the same object until releaseSharedStatistics.
  static AdStatistics& sharedStatistics();
  // Saves and destroys the shared object; the next use makes a new one.
  static void releaseSharedStatistics();
  // The user defaults that shared objects made from now on keep their store
  // and timings in (the standard user defaults when none is set).
  static void setSharedUserDefaults(std::shared_ptr<UserDefaults> defaults);

  // "prl", "pcl", "pai", "ppcl", "pcrl", "plpl", "plpd", "ptime".
  static const std::vector<std::string>& allTimingNames();

  explicit AdStatistics(std::shared_ptr<UserDefaults> defaults = {});
  ~AdStatistics();
  AdStatistics(const AdStatistics&) = delete;
  AdStatistics& operator=(const AdStatistics&) = delete;

  uint32_t sessionId() const { return sessionId_; }
  // The session number drawn from a random value r in [0, 2^31 - 1]:
  // (r - 1) / (2^31 - 1) * (2^32 - 1), at least 0.
  static uint32_t sessionIdFromRandom(long r);

  void incrementClickCount();
  void resetClickCount();
  void incrementPageNavigationCount();
  void resetPageNavigationCount();
  void incrementSSLPageNavigationCount();
  void resetSSLPageNavigationCount();
  int64_t incrementAdRequestCount();
  int64_t adRequestCount() const;
  void setAdRequestCount(int64_t count);

  void setClickBackgroundedApp();
  void resetClickBackgroundedApp();
  void setAppOpenInterstitialNoFill();
  void resetAppOpenInterstitialNoFill();
  void setAppOpenInterstitialTimeOut();
  void resetAppOpenInterstitialTimeOut();
  void setBreakOutToBrowser();
  void resetBreakOutToBrowser();
  void setFlagWithParameterName(std::string_view name);
  void resetFlagWithParameterName(std::string_view name);

  std::shared_ptr<AdTiming> timingNamed(std::string_view name) const;
  // Replaces any timing of that name with a new, started one.
  void startTimingNamed(std::string_view name);
  void endTimingNamed(std::string_view name);
  void removeTimingNamed(std::string_view name);
  // A "pcl" timing exists and runs.
  bool isTimingClick() const;

  // Counts a click and prepares its URL: message URLs and about:blank come
  // back unchanged and count nothing; a non-empty "ai" is kept for the next
  // report and may carry the signals module's text as a bare query item.
  Url urlForClick(const Url& url, std::optional<double> pressAge = std::nullopt);
  // Keeps the click ticket of a click ping that reached the click server.
  void addClickTrackingURL(const Url& url);

  // The report for one ad request; clears what it reports (except "preqs"
  // and "ptime") and saves the store.
  Dictionary parameters();
  // The same report without clearing or saving anything (for a log of a
  // request that was never sent).
  Dictionary peekParameters();

  // Saves the store, then the timings.
  void synchronize();

  AdStatisticsCore& store() { return statistics_; }
  AdTimingManager& timingManager() { return timingMgr_; }

 private:
  Dictionary buildParameters(bool consume);

  uint32_t sessionId_;
  AdStatisticsCore statistics_;
  AdTimingManager timingMgr_;
  std::vector<NotificationCenter::Token> observers_;
};

}  // namespace flumora
