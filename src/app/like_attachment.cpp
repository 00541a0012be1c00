/*
 * Binds the menu's Like button and login interfaces to the social-network Like view and client,
 * unless a test has installed a factory in their place. Each binding creates a forwarder, keeps it
 * in a member and hands it over as the delegate, so the forwarder lives as long as the binding.
 * The forwarder passes each callback on to the events object it points at. The Like view takes its
 * site from the current configuration when built, while the login forwarder is re-aimed at each
 * authorize call's delegate.
 */
#include "app/like_attachment.h"

#include "app/app_config.h"
#include "likebutton/socialnet_like_view.h"
#include "platform/core/url.h"
#include "social/socialnet.h"

namespace flumora::app {

namespace {

// The Like button view; its events reach the menu through a forwarder the
// button owns, since the view holds its delegate weakly.
class LikeViewButton final : public LikeButton {
 public:
  // The site comes from forService on the configured login site URL, with its main and CDN domains
  // then replaced by the configured ones, all before the forwarder becomes the delegate.
  explicit LikeViewButton(LikeButtonEvents& events)
      : view_(std::make_shared<likebutton::SocialnetLikeView>()),
        forwarder_(std::make_shared<Forwarder>(events)) {
    const AppConfig& config = AppConfig::current();
    auto site = likebutton::SocialnetLikeView::Site::forService(config.social.loginSiteUrl);
    site.mainDomain = config.likeMainDomain();
    site.cdnDomain = config.likeCdnDomain();
    view_->setSite(std::move(site));
    view_->setDelegate(forwarder_);
  }
  ui::ViewPtr view() override { return view_; }
  // The string is parsed into a Url here; the other setters pass their values straight to the
  // view.
  void setHref(const std::string& url) override { view_->setHref(Url::fromString(url)); }
  void setLayout(const std::string& layout) override { view_->setLayout(layout); }
  void setShowFaces(bool show) override { view_->setShowFaces(show); }
  void load() override { view_->load(); }

 private:
  // The menu implements every event but the page's failure.
  struct Forwarder final : likebutton::SocialnetLikeViewDelegate {
    explicit Forwarder(LikeButtonEvents& e)
        : SocialnetLikeViewDelegate({likebutton::SocialnetLikeViewCallback::DidRender,
                                     likebutton::SocialnetLikeViewCallback::DidLike,
                                     likebutton::SocialnetLikeViewCallback::DidUnlike}),
          events(e) {}
    void socialnetLikeViewRequiresLogin(likebutton::SocialnetLikeView&) override {
      events.socialnetLikeViewRequiresLogin();
    }
    void socialnetLikeViewDidRender(likebutton::SocialnetLikeView&) override {
      events.socialnetLikeViewDidRender();
    }
    void socialnetLikeViewDidLike(likebutton::SocialnetLikeView&) override {
      events.socialnetLikeViewDidLike();
    }
    void socialnetLikeViewDidUnlike(likebutton::SocialnetLikeView&) override {
      events.socialnetLikeViewDidUnlike();
    }
    // A reference, not owned: the events object must outlive the button, or its callbacks reach a
    // destroyed object.
    LikeButtonEvents& events;
  };

  std::shared_ptr<likebutton::SocialnetLikeView> view_;
  std::shared_ptr<Forwarder> forwarder_;
};

// The social-network client, always signing on through its login dialog.
class SocialnetClient final : public LoginClient {
 public:
  explicit SocialnetClient(const std::string& appId)
      : socialnet_(social::Socialnet::initWithAppId(appId, AppConfig::current().social)),
        forwarder_(std::make_shared<Forwarder>()) {}
  void authorize(const std::vector<std::string>& permissions, SessionEvents& delegate) override {
    // One forwarder serves every call: each authorize re-aims it at the newest delegate, so an
    // earlier delegate hears nothing more.
    forwarder_->events = &delegate;
    social::authorize(*socialnet_, permissions, forwarder_);
  }
  const std::shared_ptr<social::Socialnet>& socialnet() const { return socialnet_; }

 private:
  // A failed or cancelled login reaches no one.
  struct Forwarder final : social::SNSessionDelegate {
    Forwarder()
        : SNSessionDelegate(
              {social::SNSessionCallback::DidLogin, social::SNSessionCallback::DidLogout}) {}
    // Until the first authorize, events is null and the callback is dropped.
    void snDidLogin() override {
      if (events) events->snDidLogin();
    }
    void snDidLogout() override {
      if (events) events->snDidLogout();
    }
    SessionEvents* events = nullptr;
  };

  std::shared_ptr<social::Socialnet> socialnet_;
  std::shared_ptr<Forwarder> forwarder_;
};

// Function-local static, built empty on first use; while empty, the real binding is created
// instead.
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
  // An installed factory wins, and its result is returned as it is, even when null.
  if (likeFactory()) return likeFactory()(events);
  return std::make_shared<LikeViewButton>(events);
}

std::shared_ptr<LoginClient> createLoginClient(const std::string& appId) {
  if (loginFactory()) return loginFactory()(appId);
  return std::make_shared<SocialnetClient>(appId);
}

void setLikeButtonFactory(LikeButtonFactory factory) { likeFactory() = std::move(factory); }
void setLoginClientFactory(LoginClientFactory factory) { loginFactory() = std::move(factory); }

}  // namespace flumora::app
