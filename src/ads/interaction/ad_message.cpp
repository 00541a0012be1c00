/*
 * Turns a navigation URL from an ad page into an AdMessage. "adcmd" URLs map a few fixed commands
 * onto action names, and "admsg" URLs take their action from the path.
 */
#include "ads/interaction/ad_message.h"

#include "ads/loading/ad_network_utilities.h"

namespace flumora {
namespace {

constexpr std::string_view kMessageScheme = "admsg";
constexpr std::string_view kCommandScheme = "adcmd";

Dictionary queryParameters(const Url& url) {
  return url.query() ? adMessageParameters(*url.query()) : Dictionary{};
}

std::optional<AdMessage> commandMessage(const Url& url) {
  const std::string& command = url.host();
  // A launch becomes "open" with a=browser, plus the query's url as u when there is one; a launch
  // without a url still yields an open message.
  if (command == "launch") {
    Dictionary query = queryParameters(url);
    Dictionary parameters{{"a", Value("browser")}};
    if (const Value* target = query.find("url")) parameters.set("u", *target);
    return AdMessage{"open", std::move(parameters)};
  }
  if (command == "closecanvas") return AdMessage{"close", std::nullopt};
  if (command == "log") return AdMessage{"log", queryParameters(url)};
  return std::nullopt;
}

}  // namespace

bool isAdMessageURL(const Url& url) {
  return url.scheme() == kMessageScheme || url.scheme() == kCommandScheme;
}

std::optional<AdMessage> adMessageFromURL(const Url& url) {
  if (url.scheme() == kCommandScheme) return commandMessage(url);
  if (url.scheme() != kMessageScheme) return std::nullopt;
  // The action is the path without its leading "/"; a message needs one.
  const std::string& path = url.path();
  // A path of "" or "/" names no action, while "/show" gives the action "show".
  if (path.size() < 2) return std::nullopt;
  return AdMessage{path.substr(1), queryParameters(url)};
}

Dictionary adMessageParameters(std::string_view query) {
  return AdNetworkUtilities::dictionaryFromQueryString(query);
}

}  // namespace flumora
