/*
 * Keeps one shared statistics object and turns its persisted counters, flags and timings into the
 * report for an ad request. urlForClick and addClickTrackingURL record a click on the "pcl" timing
 * (its date, the "pai" ticket and the "pit" ticket), and the count and flag methods change the
 * statistics store. buildParameters reads both, and when consuming it clears what it reported and
 * saves. The shared object is made from whatever user defaults were set before its first use, so
 * setSharedUserDefaults must come before sharedStatistics to affect it.
 */
#include "ads/foundation/ad_statistics.h"

#include <stdlib.h>

#include <cmath>
#include <limits>

#include "ads/foundation/ad_network_utilities.h"
#include "ads/foundation/ad_notification.h"
#include "ads/foundation/ad_settings.h"
#include "ads/signals/ad_signals.h"
#include "platform/core/clock.h"
#include "platform/core/user_defaults.h"

namespace flumora {
namespace {

// The holder is heap-allocated and never freed, so no static destructor runs at exit. The object
// in it is destroyed, and so saved, only through releaseSharedStatistics.
std::unique_ptr<AdStatistics>& sharedSlot() {
  static auto* slot = new std::unique_ptr<AdStatistics>;
  return *slot;
}

// Empty until setSharedUserDefaults is called. It is read only when sharedStatistics makes a new
// object, so a later change reaches only the next object.
std::shared_ptr<UserDefaults>& sharedDefaults() {
  static auto* defaults = new std::shared_ptr<UserDefaults>;
  return *defaults;
}

// Doubles that can be negative or huge become unsigned 32-bit numbers only
// through here: converting a negative double to unsigned is undefined.
uint32_t clampToUInt32(double value) {
  // Written as !(value > 0) so that NaN, zero and negatives all give 0. For example, -3.5 gives 0,
  // 4.2 gives 4 and 5e9 gives 4294967295.
  if (!(value > 0)) return 0;
  if (value >= double(std::numeric_limits<uint32_t>::max())) {
    return std::numeric_limits<uint32_t>::max();
  }
  return static_cast<uint32_t>(value);
}

// One draw of the platform's generator seeded with the current absolute
// time, on a private state so that nobody else's random() sequence moves.
long randomSeededWithNow() {
  // The state is local and reseeded on every call from the whole seconds of the clock, so two
  // calls within the same second return the same value.
  char state[128] = {};
  random_data data = {};
  initstate_r(clampToUInt32(currentClock().secondsSince2001()), state, sizeof state, &data);
  int32_t r = 0;
  random_r(&data, &r);
  return r;
}

// The counters and flags a report carries, in their order.
constexpr std::string_view kReportedCounters[] = {kAdParameterTotalAdRequests,
                                                  kAdParameterPriorClickBreakOut,
                                                  kAdParameterAppOpenInterstitialTimedOut,
                                                  kAdParameterAppOpenInterstitialNoFill,
                                                  kAdParameterPriorClickBackgroundedApp,
                                                  kAdParameterPriorLandingPageNavCount,
                                                  kAdParameterPriorLandingPageSSLNavCount,
                                                  kAdParameterPriorClickCount};

// Flags are removed after a report, while the counters below are set back to 0. "preqs" is in
// neither list, so the total request count survives every report.
constexpr std::string_view kClearedFlags[] = {
    kAdParameterPriorClickBreakOut, kAdParameterAppOpenInterstitialTimedOut,
    kAdParameterAppOpenInterstitialNoFill, kAdParameterPriorClickBackgroundedApp};

constexpr std::string_view kClearedCounters[] = {kAdParameterPriorLandingPageNavCount,
                                                 kAdParameterPriorLandingPageSSLNavCount,
                                                 kAdParameterPriorClickCount};

// The key under which urlForClick stores the click's time on the "pcl" timing. buildParameters
// uses it only for the backgrounded-app latency and never reports it.
constexpr std::string_view kClickDateKey = "date";

// The host is the domain or one of its subdomains (label by label, so that
// "evilexample.com" is not a host of "example.com").
bool hostInDomain(std::string_view host, std::string_view domain) {
  // For host "a.example.com" and domain "example.com", the suffix matches and the byte before it
  // is '.', so the result is true. A domain beginning with '.' accepts any host ending with it,
  // and an empty domain matches nothing.
  if (domain.empty() || host.size() < domain.size()) return false;
  if (host.substr(host.size() - domain.size()) != domain) return false;
  return host.size() == domain.size() || host[host.size() - domain.size() - 1] == '.' ||
         domain.front() == '.';
}

}  // namespace

AdStatistics& AdStatistics::sharedStatistics() {
  auto& slot = sharedSlot();
  if (!slot) slot = std::make_unique<AdStatistics>(sharedDefaults());
  return *slot;
}

void AdStatistics::releaseSharedStatistics() { sharedSlot().reset(); }

void AdStatistics::setSharedUserDefaults(std::shared_ptr<UserDefaults> defaults) {
  sharedDefaults() = std::move(defaults);
}

const std::vector<std::string>& AdStatistics::allTimingNames() {
  static const std::vector<std::string> names = {"prl",  "pcl",  "pai",  "ppcl",
                                                 "pcrl", "plpl", "plpd", "ptime"};
  return names;
}

uint32_t AdStatistics::sessionIdFromRandom(long r) {
  // r = 1 gives 0, and r = 0 gives about -2, which is clamped to 0. r = 2^31 - 1 gives 4294967292.
  return clampToUInt32((double(r) - 1) / 2147483647.0 * 4294967295.0);
}

// The session number is drawn once per object, so a released and remade shared object starts a new
// session. The store and the timings both use the name "shared" in the same defaults.
AdStatistics::AdStatistics(std::shared_ptr<UserDefaults> defaults)
    : sessionId_(sessionIdFromRandom(randomSeededWithNow())),
      statistics_("shared", defaults),
      timingMgr_("shared", defaults) {
  // Saved when the application leaves the foreground and when it ends, so
  // that a process killed in the background loses nothing already counted.
  for (std::string_view name :
       {UIApplicationDidEnterBackgroundNotification, UIApplicationWillTerminateNotification}) {
    // The callbacks capture this, which is why the destructor must remove these observers.
    observers_.push_back(NotificationCenter::defaultCenter().addObserver(
        this, std::string(name), nullptr, [this](const Notification&) { synchronize(); }));
  }
}

AdStatistics::~AdStatistics() {
  // Observers are removed first so that no notification can call synchronize on an object being
  // destroyed; then a final save follows.
  for (NotificationCenter::Token token : observers_) {
    NotificationCenter::defaultCenter().removeObserver(token);
  }
  synchronize();
}

// Clicks counted here and by urlForClick both go to "pcc", which the next consuming report sends
// and then sets back to 0.
void AdStatistics::incrementClickCount() { statistics_.addValue(1, kAdParameterPriorClickCount); }
void AdStatistics::resetClickCount() {
  statistics_.setNumber(Value(0), kAdParameterPriorClickCount);
}
void AdStatistics::incrementPageNavigationCount() {
  statistics_.addValue(1, kAdParameterPriorLandingPageNavCount);
}
void AdStatistics::resetPageNavigationCount() {
  statistics_.setNumber(Value(0), kAdParameterPriorLandingPageNavCount);
}
void AdStatistics::incrementSSLPageNavigationCount() {
  statistics_.addValue(1, kAdParameterPriorLandingPageSSLNavCount);
}
void AdStatistics::resetSSLPageNavigationCount() {
  statistics_.setNumber(Value(0), kAdParameterPriorLandingPageSSLNavCount);
}
// Reports never clear this total, so it keeps growing across requests until setAdRequestCount
// changes it.
int64_t AdStatistics::incrementAdRequestCount() {
  return statistics_.addValue(1, kAdParameterTotalAdRequests);
}
int64_t AdStatistics::adRequestCount() const {
  return statistics_.integerForKey(kAdParameterTotalAdRequests);
}
void AdStatistics::setAdRequestCount(int64_t count) {
  statistics_.setNumber(Value((long long)count), kAdParameterTotalAdRequests);
}

// A flag is stored as 1 and reset by removing its key, not by writing 0.
void AdStatistics::setFlagWithParameterName(std::string_view name) {
  statistics_.setNumber(Value(1), name);
}
void AdStatistics::resetFlagWithParameterName(std::string_view name) {
  statistics_.removeObjectForKey(name);
}
void AdStatistics::setClickBackgroundedApp() {
  setFlagWithParameterName(kAdParameterPriorClickBackgroundedApp);
}
void AdStatistics::resetClickBackgroundedApp() {
  resetFlagWithParameterName(kAdParameterPriorClickBackgroundedApp);
}
void AdStatistics::setAppOpenInterstitialNoFill() {
  setFlagWithParameterName(kAdParameterAppOpenInterstitialNoFill);
}
void AdStatistics::resetAppOpenInterstitialNoFill() {
  resetFlagWithParameterName(kAdParameterAppOpenInterstitialNoFill);
}
void AdStatistics::setAppOpenInterstitialTimeOut() {
  setFlagWithParameterName(kAdParameterAppOpenInterstitialTimedOut);
}
void AdStatistics::resetAppOpenInterstitialTimeOut() {
  resetFlagWithParameterName(kAdParameterAppOpenInterstitialTimedOut);
}
void AdStatistics::setBreakOutToBrowser() {
  setFlagWithParameterName(kAdParameterPriorClickBreakOut);
}
void AdStatistics::resetBreakOutToBrowser() {
  resetFlagWithParameterName(kAdParameterPriorClickBreakOut);
}

std::shared_ptr<AdTiming> AdStatistics::timingNamed(std::string_view name) const {
  return timingMgr_.timingForCategory(name);
}

// Removing first drops the old timing's extra values, such as a previous click's tickets, so a new
// run never inherits them.
void AdStatistics::startTimingNamed(std::string_view name) {
  timingMgr_.removeTimingForCategory(name);
  timingMgr_.addTimingWithCategory(name)->start();
}

void AdStatistics::endTimingNamed(std::string_view name) {
  // Ending a timing that does not exist does nothing.
  if (auto timing = timingNamed(name)) timing->end();
}

void AdStatistics::removeTimingNamed(std::string_view name) {
  timingMgr_.removeTimingForCategory(name);
}

bool AdStatistics::isTimingClick() const {
  auto timing = timingNamed(kAdParameterPriorClickLatency);
  return timing && timing->isActive();
}

Url AdStatistics::urlForClick(const Url& url, std::optional<double> pressAge) {
  if (AdNotification::isNotificationURL(url) || url.absoluteString() == "about:blank") return url;
  // The click restarts "pcl" and "pcrl" and then stops "ppcl", so the pre-click time ends at the
  // press. "pcrl" ends at the bottom of this method and covers only its own preparation.
  statistics_.addValue(1, kAdParameterPriorClickCount);
  startTimingNamed(kAdParameterPriorClickLatency);
  startTimingNamed(kAdParameterPriorClickRedirectLatency);
  endTimingNamed(kAdParameterPriorPreClickLatency);
  auto click = timingNamed(kAdParameterPriorClickLatency);
  // click is never null here, because startTimingNamed has just made it.
  click->setValue(Value::date(currentClock().secondsSince2001()), kClickDateKey);

  Url result = url;
  std::optional<std::string> ticket = AdNetworkUtilities::parameterValueForKey("ai", url);
  if (ticket && !ticket->empty()) {
    click->setValue(Value(*ticket), kAdParameterPriorClickString);
    std::string signals;
    // If the signals module fails or the query item cannot be appended, the original URL is
    // returned, although the click is still counted and timed.
    if (ad_gmcs(*ticket, pressAge, signals)) {
      if (auto signed_ = AdNetworkUtilities::appendBareQueryItem(signals, url)) result = *signed_;
    }
  }
  endTimingNamed(kAdParameterPriorClickRedirectLatency);
  return result;
}

void AdStatistics::addClickTrackingURL(const Url& url) {
  if (!hostInDomain(url.host(), AdSettings::current().clickServerDomainSuffix)) return;
  if (url.path().size() < 5) return;
  if (auto click = timingNamed(kAdParameterPriorClickLatency)) {
    click->setValue(Value(url.path().substr(4)), kAdParameterPriorImpressionTicketString);
  }
}

Dictionary AdStatistics::parameters() { return buildParameters(true); }

Dictionary AdStatistics::peekParameters() { return buildParameters(false); }

Dictionary AdStatistics::buildParameters(bool consume) {
  Dictionary report;
  // session_id is always set, so even an otherwise empty report carries this one key.
  report.set(kAdParameterSessionID, Value((long long)sessionId_));

  std::shared_ptr<AdTiming> click = timingNamed(kAdParameterPriorClickLatency);
  // A pre-click time without a click is never reported.
  bool dropPreClick = !click;
  // Only a consuming call deletes the orphan pre-click timing; a peek just skips it in the loop
  // below.
  if (dropPreClick && consume) removeTimingNamed(kAdParameterPriorPreClickLatency);

  uint32_t backgroundMs = 0;
  // For example, a click recorded at 100.0 s with the report built at 102.5 s gives backgroundMs
  // 2500.
  if (statistics_.integerForKey(kAdParameterPriorClickBackgroundedApp) != 0 && click) {
    const Value& date = click->valueForKey(kClickDateKey);
    if (date.isDate()) {
      backgroundMs = clampToUInt32((currentClock().secondsSince2001() - date.dateValue()) * 1000.0);
    }
  }
  // The date is dropped only when consuming. The loop skips the key either way, so a peek never
  // leaks it.
  if (click && consume) click->removeValueForKey(kClickDateKey);

  for (const std::string& name : allTimingNames()) {
    if (name == kAdParameterPriorPreClickLatency && dropPreClick) continue;
    std::shared_ptr<AdTiming> timing = timingNamed(name);
    if (!timing) continue;
    report.set(name, Value(timing->elapsedMillisecondsString()));
    for (const Dictionary::Entry& extra : timing->keysAndValues()) {
      if (extra.key.str() == kClickDateKey) continue;  // only used for the time above
      report.set(extra.key.str(), extra.value);
    }
    // "ptime" is reported but kept, so it goes on measuring from the first request.
    if (consume && name != kAdParameterTimeSinceFirstRequest) removeTimingNamed(name);
  }
  // This is set after the loop so that it overwrites the "pcl" elapsed string just written. A zero
  // (no flag, no date, or a clock earlier than the click) leaves that string in place.
  if (backgroundMs != 0) report.set(kAdParameterPriorClickLatency, Value((long long)backgroundMs));

  for (std::string_view key : kReportedCounters) {
    // Only non-zero counters and flags are sent; a "pcc" of 0, for example, is left out.
    if (statistics_.integerForKey(key) != 0) report.set(key, statistics_.numberForKey(key));
  }
  // A peek stops here, having cleared and saved nothing.
  if (!consume) return report;

  for (std::string_view flag : kClearedFlags) resetFlagWithParameterName(flag);
  for (std::string_view counter : kClearedCounters) statistics_.setNumber(Value(0), counter);
  // What was reported is gone from memory; make it gone from disk too.
  synchronize();
  return report;
}

void AdStatistics::synchronize() {
  // Both live in the same user defaults: one write carries the two.
  statistics_.storePersistentStatistics();
  timingMgr_.synchronize();
}

}  // namespace flumora
