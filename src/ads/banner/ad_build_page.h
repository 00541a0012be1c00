#pragma once

// The page that runs the ad-building script in the hidden web view: the
// script, then one call of its entry point with the request's parameters.

#include <string>
#include <string_view>

namespace flumora {

class AdBuildPage {
 public:
  AdBuildPage() = delete;

  static constexpr std::string_view kScriptPath = "/ads/sdk-core-v40.js";
  static constexpr std::string_view kBuildFunction = "ADSDK_buildAdURL";

  // "<html><head><script>" script "</script><script>ADSDK_buildAdURL(" json
  // ");</script></head><body></body></html>", the JSON made safe first.
  static std::string html(std::string_view script, std::string_view parametersJson);

  // The JSON text with every "<" written as \u003c. The parameters carry
  // text from outside (extras, keywords, locale, store metadata); inside a
  // script element "</script>" or "<!--" in a string would end or change
  // the element. In JSON text a "<" can only stand inside a string, where
  // the escape reads back as the same character.
  static std::string scriptSafeJSON(std::string_view json);
};

}  // namespace flumora
