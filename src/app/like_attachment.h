#pragma once

// The menu's view of the social network: the Like button it shows and the
// client that logs the user in when the button asks. The menu is written
// against these small interfaces; like_attachment.cpp binds them to the Like
// button view and the social-network client, whose delegates are held
// weakly and so need owned forwarders.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/view.h"

namespace flumora::app {

// What the Like button tells the menu.
class LikeButtonEvents {
 public:
  virtual ~LikeButtonEvents() = default;
  virtual void socialnetLikeViewRequiresLogin() = 0;
  virtual void socialnetLikeViewDidRender() = 0;
  virtual void socialnetLikeViewDidLike() = 0;
  virtual void socialnetLikeViewDidUnlike() = 0;
};

// What the menu calls on the Like button.
class LikeButton {
 public:
  virtual ~LikeButton() = default;
  virtual ui::ViewPtr view() = 0;
  virtual void setHref(const std::string& url) = 0;
  virtual void setLayout(const std::string& layout) = 0;
  virtual void setShowFaces(bool show) = 0;
  virtual void load() = 0;
  void setAlpha(double alpha) { view()->setAlpha(alpha); }
};

// What the social-network client tells the menu.
class SessionEvents {
 public:
  virtual ~SessionEvents() = default;
  virtual void snDidLogin() = 0;
  virtual void snDidLogout() = 0;
};

// What the menu calls on the social-network client.
class LoginClient {
 public:
  virtual ~LoginClient() = default;
  virtual void authorize(const std::vector<std::string>& permissions, SessionEvents& delegate) = 0;
};

// The Like button view, reporting to `events` (not retained).
std::shared_ptr<LikeButton> createLikeButton(LikeButtonEvents& events);
// The social-network client for the application id, on the configured hosts.
std::shared_ptr<LoginClient> createLoginClient(const std::string& appId);

// Tests put their own in place of the real ones (empty functions restore them).
using LikeButtonFactory = std::function<std::shared_ptr<LikeButton>(LikeButtonEvents&)>;
using LoginClientFactory = std::function<std::shared_ptr<LoginClient>(const std::string&)>;
void setLikeButtonFactory(LikeButtonFactory factory);
void setLoginClientFactory(LoginClientFactory factory);

}  // namespace flumora::app
