#pragma once

#include <optional>
#include <string_view>

#include "encoding/json_base.h"
#include "encoding/json_scanner.h"
#include "encoding/value.h"

namespace flumora::encoding {

// What a JSON reader offers: a dictionary or an array from a text. An absent
// text (std::nullopt) stands for the nil input.
class QVJsonParserInterface {
 public:
  virtual ~QVJsonParserInterface() = default;
  virtual std::optional<Value> objectWithString(std::optional<std::string_view> text) = 0;
};

// Reads JSON text, UTF-8, ending at its first NUL byte. A failure returns
// nullopt and leaves the reasons in errorTrace(), innermost first.
class QVJsonParser : public QVJsonBase, public QVJsonParserInterface {
 public:
  // A dictionary or an array.
  std::optional<Value> objectWithString(std::optional<std::string_view> text) override;
  // Any JSON value.
  std::optional<Value> fragmentWithString(std::optional<std::string_view> text);

  // Where the last call failed: the byte offset in its text at which reading
  // stopped (the offending byte, or the text's length when it ended too
  // early). nullopt after a success, a nil input or a valid fragment that is
  // not a container.
  std::optional<size_t> errorOffset() const { return errorOffset_; }

 private:
  JsonScanner scanner_;
  std::optional<size_t> errorOffset_;
};

}  // namespace flumora::encoding
