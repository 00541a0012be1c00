#pragma once

// The persistent key-value store of the application: property-list values
// under string keys, kept in memory and written to an XML property list by
// `synchronize`. The standard store lives in
// $XDG_CONFIG_HOME/<application id>/defaults.plist and also saves itself when
// the application is about to terminate.
//
// Writes are atomic: a crash during a save leaves the previous file. A store
// file that cannot be read is moved aside (".corrupt-<seconds since 1970>"),
// logged, and the store starts empty.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace flumora {

class UserDefaults {
 public:
  static constexpr std::string_view kFileName = "defaults.plist";

  // The application's store, opened on first use.
  static UserDefaults& standardUserDefaults();
  // A store on a file of its own (tests, tools).
  static std::shared_ptr<UserDefaults> openAtPath(std::string path);

  explicit UserDefaults(std::string path);
  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  const std::string& path() const { return path_; }

  // The stored value, else the registered default, else null.
  Value objectForKey(std::string_view key) const;
  // Strings; numbers give their text.
  std::optional<std::string> stringForKey(std::string_view key) const;
  // Numbers and booleans; anything else reads as 0 / false.
  int64_t integerForKey(std::string_view key) const;
  double doubleForKey(std::string_view key) const;
  bool boolForKey(std::string_view key) const;
  std::optional<Dictionary> dictionaryForKey(std::string_view key) const;
  std::optional<Array> arrayForKey(std::string_view key) const;
  std::optional<std::string> dataForKey(std::string_view key) const;
  // Seconds since 2001.
  std::optional<double> dateForKey(std::string_view key) const;

  // Stores a property-list value; null removes the key. A value that cannot
  // be stored (an object, a null inside a container) is refused and logged.
  // Storing the value a key already holds changes nothing to be written.
  bool setObject(const Value& value, std::string_view key);
  void setString(std::string_view value, std::string_view key) { setObject(Value(value), key); }
  void setInteger(int64_t value, std::string_view key) { setObject(Value((long long)value), key); }
  void setDouble(double value, std::string_view key) { setObject(Value(value), key); }
  void setBool(bool value, std::string_view key) { setObject(Value(value), key); }
  void setDate(double secondsSince2001, std::string_view key) {
    setObject(Value::date(secondsSince2001), key);
  }
  void removeObjectForKey(std::string_view key);

  // Values answered for keys that hold nothing; never written to the file.
  void registerDefaults(const Dictionary& defaults);

  // Writes the store to its file when it changed since the last write.
  // False when the write failed (the store keeps its values).
  bool synchronize();

  Dictionary dictionaryRepresentation() const;

 private:
  void load();
  std::string path_;
  mutable std::mutex mu_;
  Dictionary values_;
  Dictionary registered_;
  bool dirty_ = false;
  uint64_t terminateToken_ = 0;
};

}  // namespace flumora
