/*
 * Turns message URLs into AdNotification objects. An "admsg" URL names its action by its path and
 * carries its query as parameters; an "adcmd" URL is mapped by its host to one of three fixed
 * actions, and any other host gives none.
 */
#include "ads/foundation/ad_notification.h"

#include <cstdio>

#include "ads/foundation/ad_network_utilities.h"

namespace flumora {

bool AdNotification::isADMSGNotificationURL(const Url& url) {
  return url.scheme() == kURLNotificationScheme;
}

bool AdNotification::isAdCmdNotificationURL(const Url& url) {
  return url.scheme() == kURLAdCmdNotificationScheme;
}

bool AdNotification::isNotificationURL(const Url& url) {
  return isADMSGNotificationURL(url) || isAdCmdNotificationURL(url);
}

std::shared_ptr<AdNotification> AdNotification::notificationFromURL(const Url& url) {
  // A lambda, so the query is parsed only in the branches that use it.
  auto query = [&url] {
    return AdNetworkUtilities::dictionaryFromQueryString(url.query().value_or(""));
  };
  if (isADMSGNotificationURL(url)) {
    // The action is the path without its leading "/"; a message needs one.
    if (url.path().size() < 2) return nullptr;
    return std::make_shared<AdNotification>(url.path().substr(1), query());
  }
  if (!isAdCmdNotificationURL(url)) return nullptr;
  const std::string& host = url.host();
  if (host == "launch") {
    // "launch" becomes an "open" in the browser; the target moves from "url" (matched in any case,
    // since the parser lowercases keys) to "u", and other query items are dropped.
    Dictionary parameters{{"a", Value("browser")}};
    Dictionary q = query();
    if (const Value* target = q.find("url")) parameters.set("u", *target);
    return std::make_shared<AdNotification>("open", std::move(parameters));
  }
  // "close" carries absent parameters, not an empty dictionary.
  if (host == "closecanvas") return std::make_shared<AdNotification>("close", std::nullopt);
  if (host == "log") return std::make_shared<AdNotification>("log", query());
  return nullptr;
}

std::string AdNotification::description() const {
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  return "AdNotification<" + std::string(address) + ">: name:" + name_ +
         " parameters:" + (parameters_ ? Value(*parameters_).description() : "(null)");
}

}  // namespace flumora
