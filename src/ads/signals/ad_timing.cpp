/*
 * Stopwatches whose start and end are monotonic-clock seconds, with zero meaning "not set", plus a
 * manager that keeps one stopwatch per category. A timing's dictionary form is used both for
 * copying and for persistence. The manager reads the saved dictionary of dictionaries at
 * construction, keeps the timings in a map keyed by category, and writes the whole map back on the
 * terminate notification, on synchronize and at destruction.
 */
#include "ads/signals/ad_timing.h"

#include <cmath>
#include <cstdio>

#include "platform/core/clock.h"
#include "platform/core/notification_center.h"
#include "platform/core/user_defaults.h"

namespace flumora {

double AdTiming::counter() { return currentClock().monotonicSeconds(); }

std::shared_ptr<AdTiming> AdTiming::initWithCategory(std::optional<std::string_view> category) {
  // Only a missing name gives null; an empty string still makes a timing.
  if (!category) return nullptr;
  return std::make_shared<AdTiming>(std::string(*category));
}

std::shared_ptr<AdTiming> AdTiming::initWithDictionaryRepresentation(const Dictionary& dict) {
  const Value& category = dict.get("category");
  if (!category.isString()) return nullptr;
  auto timing = std::make_shared<AdTiming>(std::string(category.str()));
  timing->startSeconds_ = dict.get("start").doubleValue();
  timing->endSeconds_ = dict.get("end").doubleValue();
  // User data is taken only when it is a dictionary; anything else leaves it unset.
  if (const Value* extra = dict.find("userData"); extra && extra->isDictionary()) {
    timing->userData_ = extra->dict();
  }
  return timing;
}

void AdTiming::start() {
  startSeconds_ = counter();
  // Clearing the end makes isActive true and makes elapsedMilliseconds measure to now.
  endSeconds_ = 0;
}

void AdTiming::end() {
  // Without a start the end stays zero, so an unstarted timing never looks finished.
  if (startSeconds_ > 0) endSeconds_ = counter();
}

void AdTiming::reset() {
  startSeconds_ = 0;
  endSeconds_ = 0;
}

uint32_t AdTiming::elapsedMilliseconds() const {
  if (startSeconds_ <= 0) return 0;
  // An end earlier than the start, including the zero of a running timing, means "still running":
  // start 100.0 with end 0 measures to the current clock.
  double end = endSeconds_ < startSeconds_ ? counter() : endSeconds_;
  // Truncation drops partial milliseconds: 1.2349 s gives 1234.
  double ms = std::trunc((end - startSeconds_) * 1000.0);
  // Written as !(ms > 0) so that NaN and negative spans both give 0.
  if (!(ms > 0)) return 0;
  if (ms >= 4294967295.0) return UINT32_MAX;
  return uint32_t(ms);
}

std::string AdTiming::elapsedMillisecondsString() const {
  // The count is unsigned: read as a signed int, counts past 24.8 days would
  // reach the server as negative durations.
  return std::to_string(elapsedMilliseconds());
}

void AdTiming::setValue(const Value& value, std::string_view key) {
  if (value.isNull()) return;
  if (!userData_) userData_.emplace();
  userData_->set(key, value);
}

Value AdTiming::valueForKey(std::string_view key) const {
  return userData_ ? userData_->get(key) : Value();
}

void AdTiming::removeValueForKey(std::string_view key) {
  if (userData_) userData_->remove(key);
}

Dictionary AdTiming::keysAndValues() const { return userData_ ? *userData_ : Dictionary(); }

Dictionary AdTiming::dictionaryRepresentation() const {
  Dictionary d{
      {"category", Value(category_)}, {"start", Value(startSeconds_)}, {"end", Value(endSeconds_)}};
  // Empty user data is left out, so a round trip through this form leaves userData_ unset.
  if (userData_ && !userData_->empty()) d.set("userData", Value(*userData_));
  return d;
}

std::shared_ptr<AdTiming> AdTiming::copy() const {
  // Rebuilt from the dictionary form: same category, times and user data in a separate object.
  return initWithDictionaryRepresentation(dictionaryRepresentation());
}

std::string AdTiming::description() const {
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  return "AdTiming (" + std::string(address) +
         "): " + Value(dictionaryRepresentation()).description();
}

AdTimingManager::AdTimingManager(std::string identifier, std::shared_ptr<UserDefaults> defaults)
    : identifier_(std::move(identifier)), defaults_(std::move(defaults)) {
  // Loading comes first so the saved timings are in place before any save can run.
  load();
  // The callback captures this; the destructor must remove the observer before the object goes
  // away.
  terminateToken_ = NotificationCenter::defaultCenter().addObserver(
      this, std::string(UIApplicationWillTerminateNotification), nullptr,
      [this](const Notification&) { save(); });
}

AdTimingManager::~AdTimingManager() {
  NotificationCenter::defaultCenter().removeObserver(terminateToken_);
  save();
}

UserDefaults& AdTimingManager::defaults() const {
  return defaults_ ? *defaults_ : UserDefaults::standardUserDefaults();
}

void AdTimingManager::load() {
  std::optional<Dictionary> saved = defaults().dictionaryForKey(userDefaultsKey());
  if (!saved) return;
  // Entries that are not dictionaries or have no category text are skipped; each timing is stored
  // under its saved key, not under its own category.
  for (const auto& entry : *saved) {
    if (!entry.value.isDictionary()) continue;
    if (auto timing = AdTiming::initWithDictionaryRepresentation(entry.value.dict())) {
      timings_[std::string(entry.key.str())] = std::move(timing);
    }
  }
}

void AdTimingManager::save() {
  Dictionary all;
  // The stored value is replaced as a whole, so removed timings also disappear from storage.
  for (const auto& [category, timing] : timings_) {
    all.set(category, Value(timing->dictionaryRepresentation()));
  }
  defaults().setObject(Value(std::move(all)), userDefaultsKey());
  defaults().synchronize();
}

void AdTimingManager::synchronize() { save(); }

std::vector<std::shared_ptr<AdTiming>> AdTimingManager::timings() const {
  std::vector<std::shared_ptr<AdTiming>> out;
  for (const auto& [category, timing] : timings_) out.push_back(timing);
  return out;
}

std::vector<std::string> AdTimingManager::categories() const {
  std::vector<std::string> out;
  for (const auto& [category, timing] : timings_) out.push_back(category);
  return out;
}

void AdTimingManager::addTiming(std::shared_ptr<AdTiming> timing) {
  if (!timing) return;
  std::string category = timing->category();
  // A timing already stored under that category is dropped from the map; holders of the old
  // pointer keep it, but it is no longer saved.
  timings_[category] = std::move(timing);
}

std::shared_ptr<AdTiming> AdTimingManager::addTimingWithCategory(std::string_view category) {
  auto timing = AdTiming::initWithCategory(category);
  addTiming(timing);
  return timing;
}

std::shared_ptr<AdTiming> AdTimingManager::timingForCategory(std::string_view category) const {
  // The transparent comparator lets a string_view look up the map without building a string.
  auto it = timings_.find(category);
  return it == timings_.end() ? nullptr : it->second;
}

void AdTimingManager::removeTiming(const std::shared_ptr<AdTiming>& timing) {
  if (timing) removeTimingForCategory(timing->category());
}

void AdTimingManager::removeTimingForCategory(std::string_view category) {
  auto it = timings_.find(category);
  if (it != timings_.end()) timings_.erase(it);
}

void AdTimingManager::removeTimingsForCategories(const std::vector<std::string>& categories) {
  for (const std::string& c : categories) removeTimingForCategory(c);
}

void AdTimingManager::removeAllTimings() { timings_.clear(); }

}  // namespace flumora
