#pragma once

// JSON in and out for the ad request code, through the ad system's JSON class.

#include <optional>
#include <string>
#include <string_view>

#include "ads/foundation/ad_number_utilities.h"
#include "platform/core/value.h"

namespace flumora {

class AdMacros {
 public:
  // The dictionary the text holds; none for no text, a parse error or any
  // other top value.
  static std::optional<Dictionary> readJson(std::optional<std::string_view> text);
  // The value as JSON text; none for no value (null), "" when it cannot be
  // written.
  static std::optional<std::string> jsonify(const Value& value);
};

}  // namespace flumora
