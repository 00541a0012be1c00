/*
 * Holds the statistics in memory and touches the user defaults only when it is constructed, on
 * store or save, and when it is destroyed. Between those points, every set, add and remove changes
 * only statistics_. The typed setters share one private setObject, which stores the value only
 * when the kind test passes.
 */
#include "ads/foundation/ad_statistics_core.h"

#include "platform/core/user_defaults.h"

namespace flumora {

AdStatisticsCore::AdStatisticsCore(std::string identifier, std::shared_ptr<UserDefaults> defaults)
    : identifier_(std::move(identifier)), defaults_(std::move(defaults)) {
  loadPersistentStatistics();
}

AdStatisticsCore::~AdStatisticsCore() { savePersistentStatistics(); }

UserDefaults& AdStatisticsCore::defaults() const {
  // With no injected defaults, every read and write goes to the standard user defaults, so two
  // cores with the same identifier share one key there.
  return defaults_ ? *defaults_ : UserDefaults::standardUserDefaults();
}

void AdStatisticsCore::setObject(const Value& value, std::string_view key, bool matches) {
  if (matches) statistics_.set(key, value);
}

void AdStatisticsCore::setDictionary(const Value& value, std::string_view key) {
  setObject(value, key, value.isDictionary());
}
void AdStatisticsCore::setArray(const Value& value, std::string_view key) {
  setObject(value, key, value.isArray());
}
void AdStatisticsCore::setDate(const Value& value, std::string_view key) {
  setObject(value, key, value.isDate());
}
void AdStatisticsCore::setNumber(const Value& value, std::string_view key) {
  // Booleans count as numbers, as they do in integerForKey, which reads them as integers.
  setObject(value, key, value.isNumber() || value.isBool());
}
void AdStatisticsCore::setString(const Value& value, std::string_view key) {
  setObject(value, key, value.isString());
}

int64_t AdStatisticsCore::integerForKey(std::string_view key) const {
  const Value& v = statistics_.get(key);
  return (v.isNumber() || v.isBool()) ? v.intValue() : 0;
}

int64_t AdStatisticsCore::addValue(int64_t value, std::string_view key) {
  // An absent or non-number entry counts as 0, so adding 3 to a key holding a string stores and
  // returns 3 and replaces the string.
  int64_t sum = integerForKey(key) + value;
  statistics_.set(key, Value((long long)sum));
  return sum;
}

void AdStatisticsCore::savePersistentStatistics() {
  storePersistentStatistics();
  defaults().synchronize();
}

void AdStatisticsCore::storePersistentStatistics() {
  defaults().setObject(Value(statistics_), userDefaultsKey());
}

void AdStatisticsCore::loadPersistentStatistics() {
  std::optional<Dictionary> saved = defaults().dictionaryForKey(userDefaultsKey());
  if (!saved) return;
  // Saved keys overwrite in-memory keys of the same name, and other in-memory keys stay, so a
  // later call merges rather than replaces.
  for (const Dictionary::Entry& entry : *saved) statistics_.set(entry.key.str(), entry.value);
}

}  // namespace flumora
