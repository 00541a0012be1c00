#pragma once

// One message that ad content sent by navigating to an "admsg" or "adcmd"
// URL: an action name and its string parameters.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/url.h"
#include "platform/core/value.h"

namespace flumora {

// Message URL schemes, compared exactly as written.
inline constexpr std::string_view kURLNotificationScheme = "admsg";
inline constexpr std::string_view kURLAdCmdNotificationScheme = "adcmd";

class AdNotification {
 public:
  AdNotification(std::string name, std::optional<Dictionary> parameters)
      : name_(std::move(name)), parameters_(std::move(parameters)) {}

  static bool isADMSGNotificationURL(const Url& url);
  static bool isAdCmdNotificationURL(const Url& url);
  static bool isNotificationURL(const Url& url);
  // The message the URL carries; none when it carries none.
  static std::shared_ptr<AdNotification> notificationFromURL(const Url& url);
  static std::shared_ptr<AdNotification> initWithNotificationURL(const Url& url) {
    return notificationFromURL(url);
  }

  const std::string& name() const { return name_; }
  // String values under lower-case keys; absent for messages that take none.
  const std::optional<Dictionary>& parameters() const { return parameters_; }
  // "AdNotification<0x...>: name:<name> parameters:<parameters>"
  std::string description() const;

 private:
  std::string name_;
  std::optional<Dictionary> parameters_;
};

}  // namespace flumora
