/*
 * Keeps user preferences as a dictionary of property-list values held in memory under a mutex. The
 * store is loaded from its file once at construction and written back as XML by synchronize only
 * when a change has set `dirty_`. Lookups use stored values first and fall back to registered
 * defaults, which are never saved. The standard instance adds a default for preferred languages
 * and saves itself when the application-will-terminate notification is posted.
 */
#include "platform/core/user_defaults.h"

#include <cerrno>
#include <cstdio>

#include "platform/core/clock.h"
#include "platform/core/device.h"
#include "platform/core/files.h"
#include "platform/core/log.h"
#include "platform/core/notification_center.h"
#include "platform/core/property_list.h"

namespace flumora {

UserDefaults& UserDefaults::standardUserDefaults() {
  // Never destroyed: other process-wide objects save into it at their teardown.
  static UserDefaults* standard = [] {
    // Without a configuration directory the store falls back to the current directory.
    std::string dir = configDirectory().value_or(".");
    auto* d = new UserDefaults(dir + "/" + std::string(kFileName));
    d->registerDefaults(
        Dictionary{{"PreferredLanguages", Value(Device::shared().preferredLanguages())}});
    d->terminateToken_ = NotificationCenter::defaultCenter().addObserver(
        d, std::string(UIApplicationWillTerminateNotification), nullptr,
        [d](const Notification&) { d->synchronize(); });
    return d;
  }();
  return *standard;
}

std::shared_ptr<UserDefaults> UserDefaults::openAtPath(std::string path) {
  return std::make_shared<UserDefaults>(std::move(path));
}

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) { load(); }

UserDefaults::~UserDefaults() {
  if (terminateToken_) NotificationCenter::defaultCenter().removeObserver(terminateToken_);
}

void UserDefaults::load() {
  // A process killed in the middle of a save leaves its temporary copy.
  removeAtomicWriteLeftovers(path_);
  ErrorPtr error;
  std::optional<std::string> bytes = readFile(path_, &error);
  // Only a missing file means an empty store. Any other read error, a parse failure or a top-level
  // value that is not a dictionary falls through to moving the file aside.
  if (!bytes && error && error->code() == ENOENT) return;  // nothing saved yet
  if (bytes) {
    std::optional<Value> v = parsePropertyList(*bytes);
    if (v && v->isDictionary()) {
      values_ = v->dict();
      return;
    }
  }
  // Keep the bad file for inspection and start afresh rather than refuse to run.
  char suffix[48];
  // The suffix uses whole seconds since 1970, so every failed load gets its own name, such as
  // ".corrupt-1700000000".
  std::snprintf(suffix, sizeof suffix, ".corrupt-%.0f", currentClock().secondsSince1970());
  std::string aside = path_ + suffix;
  if (std::rename(path_.c_str(), aside.c_str()) == 0) {
    logLine("User defaults: unreadable store " + path_ + " moved to " + aside);
  } else {
    logLine("User defaults: unreadable store " + path_ + " could not be moved aside");
  }
}

Value UserDefaults::objectForKey(std::string_view key) const {
  std::lock_guard lock(mu_);
  // A stored value takes precedence over a registered default for the same key.
  if (const Value* v = values_.find(key)) return *v;
  return registered_.get(key);
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
  Value v = objectForKey(key);
  if (v.isString()) return std::string(v.str());
  // Numbers are returned as their text, so a stored 42 reads back as "42".
  if (v.isNumber()) return v.numberText();
  return std::nullopt;
}

int64_t UserDefaults::integerForKey(std::string_view key) const {
  Value v = objectForKey(key);
  // Booleans count as numbers here, and any other kind, including a missing key, gives 0.
  return v.isNumber() || v.isBool() ? v.intValue() : 0;
}

double UserDefaults::doubleForKey(std::string_view key) const {
  Value v = objectForKey(key);
  return v.isNumber() || v.isBool() ? v.doubleValue() : 0.0;
}

bool UserDefaults::boolForKey(std::string_view key) const { return objectForKey(key).boolValue(); }

std::optional<Dictionary> UserDefaults::dictionaryForKey(std::string_view key) const {
  Value v = objectForKey(key);
  if (!v.isDictionary()) return std::nullopt;
  return v.dict();
}

std::optional<Array> UserDefaults::arrayForKey(std::string_view key) const {
  Value v = objectForKey(key);
  if (!v.isArray()) return std::nullopt;
  return v.array();
}

std::optional<std::string> UserDefaults::dataForKey(std::string_view key) const {
  Value v = objectForKey(key);
  if (!v.isData()) return std::nullopt;
  auto b = v.bytes();
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

std::optional<double> UserDefaults::dateForKey(std::string_view key) const {
  Value v = objectForKey(key);
  if (!v.isDate()) return std::nullopt;
  return v.dateValue();
}

bool UserDefaults::setObject(const Value& value, std::string_view key) {
  // Storing a null value removes the key, which makes the registered default visible again.
  if (value.isNull()) {
    removeObjectForKey(key);
    return true;
  }
  if (!isPropertyListValue(value)) {
    logLine("User defaults: refused a value that is not a property list for key " +
            std::string(key));
    return false;
  }
  std::lock_guard lock(mu_);
  // The same value again leaves the store clean: callers that save their
  // whole state on every change would otherwise rewrite an unchanged file.
  const Value* stored = values_.find(key);
  // The kinds must match as well, so a value of a different kind that compares equal with == is
  // still stored and still marks the store dirty.
  if (stored && stored->kind() == value.kind() && *stored == value) return true;
  values_.set(key, value);
  dirty_ = true;
  return true;
}

void UserDefaults::removeObjectForKey(std::string_view key) {
  std::lock_guard lock(mu_);
  if (values_.remove(key)) dirty_ = true;
}

void UserDefaults::registerDefaults(const Dictionary& defaults) {
  std::lock_guard lock(mu_);
  // Registering a key again replaces the earlier default. Defaults live only in memory and are
  // never written to the file.
  for (const auto& e : defaults) registered_.set(e.key.str(), e.value);
}

bool UserDefaults::synchronize() {
  std::optional<std::string> xml;
  {
    std::lock_guard lock(mu_);
    if (!dirty_) return true;
    xml = propertyListXml(Value(values_));
    // The flag is cleared before the write, while the lock is still held. A change made during the
    // write sets it again, so that change is saved by the next synchronize.
    dirty_ = false;
  }
  size_t slash = path_.rfind('/');
  ErrorPtr error;
  // The parent directory is created when the path has one; a path like "/file" skips this because
  // its slash is at index 0.
  if (slash != std::string::npos && slash > 0) error = createDirectories(path_.substr(0, slash));
  if (!error && xml) error = writeFileAtomically(path_, *xml);
  // A value that could not be serialized counts as a failure too. In every failure case the store
  // is marked dirty again.
  if (error || !xml) {
    std::lock_guard lock(mu_);
    dirty_ = true;  // try again at the next synchronize
    logLine("User defaults: could not save " + path_ +
            (error ? ": " + std::string(error->localizedDescription()) : std::string()));
    return false;
  }
  return true;
}

Dictionary UserDefaults::dictionaryRepresentation() const {
  std::lock_guard lock(mu_);
  Dictionary out = registered_;
  // Stored values are written over the registered defaults, so the result matches what
  // objectForKey returns for each key.
  for (const auto& e : values_) out.set(e.key.str(), e.value);
  return out;
}

}  // namespace flumora
