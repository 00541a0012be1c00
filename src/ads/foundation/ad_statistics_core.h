#pragma once

// A small persistent dictionary: the ad statistics' counters and flags, and
// the loader's own records. It is kept in the user defaults under
// "ads_stats_<identifier>" and written there, atomically, on synchronize and
// at destruction.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace flumora {

class UserDefaults;

class AdStatisticsCore {
 public:
  // Starts empty, then merges in what was saved under the identifier in
  // `defaults` (the standard user defaults when none is given).
  explicit AdStatisticsCore(std::string identifier, std::shared_ptr<UserDefaults> defaults = {});
  ~AdStatisticsCore();
  AdStatisticsCore(const AdStatisticsCore&) = delete;
  AdStatisticsCore& operator=(const AdStatisticsCore&) = delete;

  const std::string& identifier() const { return identifier_; }
  std::string userDefaultsKey() const { return "ads_stats_" + identifier_; }

  // The stored object whatever its kind (null when absent): the readers do
  // not check the kind.
  const Value& objectForKey(std::string_view key) const { return statistics_.get(key); }
  const Value& dictionaryForKey(std::string_view key) const { return objectForKey(key); }
  const Value& arrayForKey(std::string_view key) const { return objectForKey(key); }
  const Value& dateForKey(std::string_view key) const { return objectForKey(key); }
  const Value& numberForKey(std::string_view key) const { return objectForKey(key); }
  const Value& stringForKey(std::string_view key) const { return objectForKey(key); }

  // Each stores the value only when it is of the named kind; anything else
  // (null included) leaves the key as it was.
  void setDictionary(const Value& value, std::string_view key);
  void setArray(const Value& value, std::string_view key);
  void setDate(const Value& value, std::string_view key);
  void setNumber(const Value& value, std::string_view key);
  void setString(const Value& value, std::string_view key);

  // The stored number's integer value (0 when absent) plus `value`, stored
  // back and returned.
  int64_t addValue(int64_t value, std::string_view key);
  // The stored number's integer value; 0 when absent or not a number.
  int64_t integerForKey(std::string_view key) const;

  void removeObjectForKey(std::string_view key) { statistics_.remove(key); }
  void removeAllObjects() { statistics_.clear(); }
  const Dictionary& dictionaryRepresentation() const { return statistics_; }

  // Writes the whole dictionary under userDefaultsKey() and flushes the
  // user defaults to disk.
  void synchronize() { savePersistentStatistics(); }
  void savePersistentStatistics();
  // Writes the dictionary under userDefaultsKey() only, for a caller that
  // flushes the user defaults itself together with other changes.
  void storePersistentStatistics();
  void loadPersistentStatistics();

 private:
  UserDefaults& defaults() const;
  void setObject(const Value& value, std::string_view key, bool matches);

  std::string identifier_;
  Dictionary statistics_;
  std::shared_ptr<UserDefaults> defaults_;
};

}  // namespace flumora
