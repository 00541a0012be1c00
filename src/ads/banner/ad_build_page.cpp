/*
 * Builds the hidden page that runs the ad-building script, with the parameters' JSON escaped so it
 * cannot end the script element.
 */
#include "ads/banner/ad_build_page.h"

namespace flumora {

std::string AdBuildPage::scriptSafeJSON(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (char c : json) {
    if (c == '<') {
      out += "\\u003c";
    } else {
      out += c;
    }
  }
  return out;
}

std::string AdBuildPage::html(std::string_view script, std::string_view parametersJson) {
  std::string page = "<html><head><script>";
  page += script;
  page += "</script><script>";
  page += kBuildFunction;
  page += '(';
  page += scriptSafeJSON(parametersJson);
  page += ");</script></head><body></body></html>";
  return page;
}

}  // namespace flumora
