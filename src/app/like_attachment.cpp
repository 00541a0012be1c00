#include "app/like_attachment.h"

namespace flumora::app {

namespace {

LikeButtonFactory& likeFactory() {
  static LikeButtonFactory f;
  return f;
}

LoginClientFactory& loginFactory() {
  static LoginClientFactory f;
  return f;
}

}  // namespace

std::shared_ptr<LikeButton> createLikeButton(LikeButtonEvents& events) {
  if (likeFactory()) return likeFactory()(events);
  return nullptr;
}

std::shared_ptr<LoginClient> createLoginClient(const std::string& appId) {
  if (loginFactory()) return loginFactory()(appId);
  return nullptr;
}

void setLikeButtonFactory(LikeButtonFactory factory) { likeFactory() = std::move(factory); }
void setLoginClientFactory(LoginClientFactory factory) { loginFactory() = std::move(factory); }

}  // namespace flumora::app
