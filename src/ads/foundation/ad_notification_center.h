#pragma once

// The ad system's own notification centre: messages from ad pages become
// notifications for the ad code's observers (the loader's "loadAdURL", a
// full-screen screen's "settings"), at once or on a later pass; messages to
// a page become a call of its receiving script function.

#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/core/notification_center.h"
#include "platform/core/run_loop.h"
#include "platform/core/url.h"
#include "platform/core/value.h"

namespace flumora {

namespace ui {
class WebView;
}

// The page script function that receives messages from the application.
inline constexpr std::string_view kJSReceiveMessageMethod = "ADSDK_ReceiveMessage";
// Keys of the record kept for a deferred posting.
inline constexpr std::string_view kURLKey = "url";
inline constexpr std::string_view kObjectKey = "object";

// The sender of an ad notification: any shared object (a web view, a
// screen's root view), or none.
using AdNotificationObject = std::shared_ptr<const void>;

class AdNotificationCenter : public NotificationCenter {
 public:
  // The ad system's centre (distinct from the process-wide one).
  static AdNotificationCenter& defaultCenter();

  AdNotificationCenter() = default;
  ~AdNotificationCenter() override;

  // Posts the URL's message under its action name, with `object` as sender
  // and the parameters as user info; a URL that carries no message posts
  // nothing.
  void postNotificationFromURL(const Url& url, const AdNotificationObject& object);
  // The same after `delay` seconds (0: the next pass of the main loop). The
  // record keeps the sender alive until then.
  void postNotificationFromURL(const Url& url, const AdNotificationObject& object, double delay);
  // Calls ADSDK_ReceiveMessage('<name>', <parameters as JSON>); in the page,
  // or ADSDK_ReceiveMessage('<name>'); without parameters. The result is
  // ignored.
  static void postJSNotification(std::string_view name, const std::optional<Dictionary>& userInfo,
                                 ui::WebView& webView);
  // The script text postJSNotification evaluates.
  static std::string javaScriptForNotification(std::string_view name,
                                               const std::optional<Dictionary>& userInfo);

  // Deferred postings not yet made.
  size_t pendingPostings() const { return pending_.size(); }

 private:
  struct DelayedPosting {
    Url url;
    AdNotificationObject object;
  };
  void delayedPosting(RunLoop::CallId id);

  std::map<RunLoop::CallId, DelayedPosting> pending_;
};

}  // namespace flumora
