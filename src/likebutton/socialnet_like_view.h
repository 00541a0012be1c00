#pragma once

// The social network's Like button for one URL: a web view showing a small
// page built from the "SocialnetLikeView.html" template, whose page script
// draws the button and reports what happens by navigating to "event:<name>".
// The view keeps the web view on the social network's own domains, turns its
// login page into a login request to the delegate and reports anything else
// as an error.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/delegate.h"
#include "platform/core/error.h"
#include "platform/core/url.h"
#include "platform/ui/web_view.h"

namespace flumora::likebutton {

class SocialnetLikeView;

inline constexpr std::string_view kSocialnetLikeViewErrorDomain = "SocialnetLikeViewErrorDomain";
// The redirect error's description and the details key of the refused URL.
inline constexpr std::string_view kSocialnetLikeViewRedirectMessage =
    "SocialnetLikeView was redirected to a non-Socialnet URL.";
inline constexpr std::string_view kURLErrorKey = "NSURLErrorKey";
// Code of the error `load` reports when the page template cannot be read.
inline constexpr long kSocialnetLikeViewTemplateMissing = 1;

enum class SocialnetLikeViewCallback { DidRender, DidFailLoadWithError, DidLike, DidUnlike };

// socialnetLikeViewRequiresLogin is required; the others are optional and
// asked for before each call.
class SocialnetLikeViewDelegate : public OptionalCallbacks<SocialnetLikeViewCallback> {
 public:
  using OptionalCallbacks::OptionalCallbacks;
  virtual void socialnetLikeViewRequiresLogin(SocialnetLikeView& view) = 0;
  virtual void socialnetLikeViewDidRender(SocialnetLikeView&) {}
  virtual void socialnetLikeViewDidFailLoadWithError(SocialnetLikeView&, const ErrorPtr& error) {
    (void)error;
  }
  virtual void socialnetLikeViewDidLike(SocialnetLikeView&) {}
  virtual void socialnetLikeViewDidUnlike(SocialnetLikeView&) {}
};

class SocialnetLikeView final : public ui::View, private ui::WebViewDelegate {
 public:
  // Where the button's page comes from and which hosts it may show.
  struct Site {
    // The page's base URL: an address on the service, so that the service's
    // session cookie is first-party for the button's calls.
    std::string pageBaseURL;
    std::string mainDomain;  // the social network's main domain
    std::string cdnDomain;   // its content-delivery domain

    // The page on the service at `origin` ("https://host:port"); both
    // domains are its host.
    static Site forService(std::string_view origin);
    static Site defaults();
  };

  // initWithFrame: the web view built and the defaults set; nothing loaded.
  explicit SocialnetLikeView(ui::Rect frame = {});
  ~SocialnetLikeView() override;

  // Builds the page from the current properties and loads it (again).
  void load();

  const std::optional<Url>& href() const { return href_; }
  void setHref(std::optional<Url> href) { href_ = std::move(href); }
  const std::string& layout() const { return layout_; }
  void setLayout(std::string v) { layout_ = std::move(v); }
  bool showFaces() const { return showFaces_; }
  void setShowFaces(bool v) { showFaces_ = v; }
  const std::string& action() const { return action_; }
  void setAction(std::string v) { action_ = std::move(v); }
  const std::string& font() const { return font_; }
  void setFont(std::string v) { font_ = std::move(v); }
  const std::string& colorScheme() const { return colorScheme_; }
  void setColorScheme(std::string v) { colorScheme_ = std::move(v); }
  const std::string& ref() const { return ref_; }
  void setRef(std::string v) { ref_ = std::move(v); }
  std::shared_ptr<SocialnetLikeViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<SocialnetLikeViewDelegate> d) { delegate_ = std::move(d); }
  const Site& site() const { return site_; }
  void setSite(Site site) { site_ = std::move(site); }

  ui::WebView& webView() const { return *webView_; }
  void layoutSubviews() override;

  // Whether `host` is the domain or one of its subdomains (a dot in front).
  static bool hostIsInDomain(std::string_view host, std::string_view domain);
  // The template with the nine values put in: "%@" takes a text (HTML-escaped),
  // "%f" and the other number conversions take a number.
  struct PageArgument {
    std::optional<std::string> text;
    double number = 0;
  };
  static std::string formatTemplate(std::string_view format, const std::vector<PageArgument>& args);

  // The web view's callbacks.
  bool shouldStartLoad(ui::WebView& webView, const net::UrlRequest& request,
                       const ui::NavigationAction& action) override;
  void didFailLoad(ui::WebView& webView, ErrorPtr error) override;

 private:
  void initCommon();
  void didObserveSocialnetEvent(std::string_view event);
  void didFailLoadWithError(const ErrorPtr& error);

  std::shared_ptr<ui::WebView> webView_;
  std::optional<Url> href_;
  std::string layout_;
  bool showFaces_ = true;
  std::string action_;
  std::string font_;
  std::string colorScheme_;
  std::string ref_;
  std::weak_ptr<SocialnetLikeViewDelegate> delegate_;
  Site site_ = Site::defaults();
};

}  // namespace flumora::likebutton
