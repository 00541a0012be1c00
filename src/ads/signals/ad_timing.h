#pragma once

// Named stopwatches on the monotonic clock, for the latencies the ad system
// reports (request to ad, click to landing page), and a manager that keeps a
// set of them by category in the user defaults across runs.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace flumora {

class UserDefaults;

class AdTiming {
 public:
  // The monotonic clock in seconds.
  static double counter();

  explicit AdTiming(std::string category) : category_(std::move(category)) {}
  // A timing with that name, not started; no name gives no timing.
  static std::shared_ptr<AdTiming> initWithCategory(std::optional<std::string_view> category);
  // From the dictionary form ("category", "start", "end", "userData"); no
  // timing when there is no category text.
  static std::shared_ptr<AdTiming> initWithDictionaryRepresentation(const Dictionary& dict);

  const std::string& category() const { return category_; }
  double startSeconds() const { return startSeconds_; }
  double endSeconds() const { return endSeconds_; }

  // start = now, end = 0, from any state.
  void start();
  // end = now, when the timing was started.
  void end();
  void reset();
  bool isActive() const { return startSeconds_ > 0 && endSeconds_ == 0; }
  // (end - start) in whole milliseconds, clamped to 32 bits unsigned; a
  // running timing measures to now.
  uint32_t elapsedMilliseconds() const;
  // That number as "%d".
  std::string elapsedMillisecondsString() const;

  // Extra values. A null value stores nothing and removes nothing.
  void setValue(const Value& value, std::string_view key);
  Value valueForKey(std::string_view key) const;
  void removeValueForKey(std::string_view key);
  Dictionary keysAndValues() const;

  Dictionary dictionaryRepresentation() const;
  std::shared_ptr<AdTiming> copy() const;
  // "AdTiming (0x...): <dictionary form>"
  std::string description() const;

 private:
  std::string category_;
  double startSeconds_ = 0;
  double endSeconds_ = 0;
  std::optional<Dictionary> userData_;  // made on first use
};

class AdTimingManager {
 public:
  // Loads the timings saved under "ads_timing_<identifier>" in `defaults`
  // (the standard user defaults when none is given) and saves them again
  // when the application is about to terminate and at teardown.
  explicit AdTimingManager(std::string identifier, std::shared_ptr<UserDefaults> defaults = {});
  ~AdTimingManager();
  AdTimingManager(const AdTimingManager&) = delete;
  AdTimingManager& operator=(const AdTimingManager&) = delete;

  const std::string& identifier() const { return identifier_; }
  std::vector<std::shared_ptr<AdTiming>> timings() const;
  std::vector<std::string> categories() const;

  // Stores the timing under its category, replacing any other; null is ignored.
  void addTiming(std::shared_ptr<AdTiming> timing);
  // A new timing, not started, stored and returned.
  std::shared_ptr<AdTiming> addTimingWithCategory(std::string_view category);
  std::shared_ptr<AdTiming> timingForCategory(std::string_view category) const;
  void removeTiming(const std::shared_ptr<AdTiming>& timing);
  void removeTimingForCategory(std::string_view category);
  void removeTimingsForCategories(const std::vector<std::string>& categories);
  void removeAllTimings();

  // Saves now and writes the user defaults to storage.
  void synchronize();
  std::string userDefaultsKey() const { return "ads_timing_" + identifier_; }

 private:
  UserDefaults& defaults() const;
  void load();
  void save();

  std::string identifier_;
  std::map<std::string, std::shared_ptr<AdTiming>, std::less<>> timings_;
  std::shared_ptr<UserDefaults> defaults_;
  uint64_t terminateToken_ = 0;
};

}  // namespace flumora
