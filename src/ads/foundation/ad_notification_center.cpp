/*
 * Turns ad page messages into posts on this centre and builds calls into ad pages. A URL becomes
 * an AdNotification, whose name and parameters go to the base NotificationCenter. A deferred
 * posting is scheduled on the main run loop with this centre as target, its URL and sender kept in
 * pending_ under the call id until the call runs; the destructor cancels such calls.
 */
#include "ads/foundation/ad_notification_center.h"

#include "ads/foundation/ad_notification.h"
#include "encoding/ad_json.h"
#include "platform/ui/web_view.h"

namespace flumora {

AdNotificationCenter& AdNotificationCenter::defaultCenter() {
  static auto* center = new AdNotificationCenter;  // lives as long as the process
  return *center;
}

AdNotificationCenter::~AdNotificationCenter() {
  // The scheduled calls capture this, so they are cancelled before the centre goes; records still
  // in pending_ go with the map.
  RunLoop::main().cancelPreviousPerformRequests(this);
}

void AdNotificationCenter::postNotificationFromURL(const Url& url,
                                                   const AdNotificationObject& object) {
  std::shared_ptr<AdNotification> message = AdNotification::notificationFromURL(url);
  if (!message) return;
  // A message without parameters posts with empty user info.
  Dictionary userInfo = message->parameters().value_or(Dictionary{});
  // A shared sender matches only observers of that very object.
  if (object) {
    postNotificationName(message->name(), object, std::move(userInfo));
  } else {
    postNotificationName(message->name(), nullptr, std::move(userInfo));
  }
}

void AdNotificationCenter::postNotificationFromURL(const Url& url,
                                                   const AdNotificationObject& object,
                                                   double delay) {
  // The id is known only once performAfterDelay returns, so it is shared with the call, which
  // reads it when it runs.
  auto id = std::make_shared<RunLoop::CallId>(0);
  *id = RunLoop::main().performAfterDelay(
      delay, [this, id] { delayedPosting(*id); }, this, "delayedPosting");
  // The record holds the sender, so a shared sender lives at least until the posting runs or the
  // centre goes.
  pending_.emplace(*id, DelayedPosting{url, object});
}

void AdNotificationCenter::delayedPosting(RunLoop::CallId id) {
  auto it = pending_.find(id);
  // An id with no record posts nothing.
  if (it == pending_.end()) return;
  // The record leaves the map before the posting, so observers that schedule further deferred
  // postings change pending_ without disturbing this one.
  DelayedPosting record = std::move(it->second);
  pending_.erase(it);
  postNotificationFromURL(record.url, record.object);
}

std::string AdNotificationCenter::javaScriptForNotification(
    std::string_view name, const std::optional<Dictionary>& userInfo) {
  // Example: name "close" with no user info gives "ADSDK_ReceiveMessage('close');"; the name goes
  // between the quotes as it is.
  std::string script = std::string(kJSReceiveMessageMethod) + "('" + std::string(name) + "'";
  if (userInfo) {
    encoding::Ad_QVJSON json;
    // The parameters follow as the JSON text of one object, after ", ".
    script += ", " + json.stringWithObject(Value(*userInfo)).value_or("");
  }
  return script + ");";
}

void AdNotificationCenter::postJSNotification(std::string_view name,
                                              const std::optional<Dictionary>& userInfo,
                                              ui::WebView& webView) {
  webView.evaluateScript(javaScriptForNotification(name, userInfo));
}

}  // namespace flumora
