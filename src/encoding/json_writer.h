#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "encoding/json_appender.h"
#include "encoding/json_base.h"
#include "encoding/value.h"

namespace flumora::encoding {

// What a JSON writer offers.
class QVJsonWriterInterface {
 public:
  virtual ~QVJsonWriterInterface() = default;
  virtual std::optional<std::string> stringWithObject(const Value& value) = 0;
  virtual bool humanReadable() const = 0;
  virtual void setHumanReadable(bool humanReadable) = 0;
  virtual bool sortKeys() const = 0;
  virtual void setSortKeys(bool sortKeys) = 0;
};

// Writes values as JSON text: compact by default, or one element per line
// with two spaces of indentation per level (humanReadable), members in key
// order (sortKeys). Objects that implement JsonProxy are written as their
// proxy value. A failure returns nullopt with the reasons in errorTrace().
class QVJsonWriter : public QVJsonBase, public QVJsonWriterInterface {
 public:
  QVJsonWriter() = default;

  // A dictionary or an array (or an object whose proxy value is one).
  std::optional<std::string> stringWithObject(const Value& value) override;
  // Any writable value.
  std::optional<std::string> stringWithFragment(const Value& value);

  bool humanReadable() const override { return appender_.humanReadable; }
  void setHumanReadable(bool humanReadable) override { appender_.humanReadable = humanReadable; }
  bool sortKeys() const override { return appender_.sortKeys; }
  void setSortKeys(bool sortKeys) override { appender_.sortKeys = sortKeys; }

  std::string indent() const { return appender_.indent(); }

  // The inner steps of a write, at the writer's current depth.
  bool appendValue(const Value& value, std::string& into);
  bool appendArray(const Array& array, std::string& into);
  bool appendDictionary(const Dictionary& dictionary, std::string& into);
  bool appendString(std::string_view text, std::string& into);

 private:
  JsonAppender& prepared() {
    appender_.configure(maxDepth(), traceSink());
    return appender_;
  }

  JsonAppender appender_{JsonAppender::Flavor::Strict};
};

}  // namespace flumora::encoding
