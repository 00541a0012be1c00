/*
 * Builds the Like button's page by filling the bundled HTML template with the view's properties,
 * and loads it into a transparent web view that neither scrolls nor bounces. It then checks every
 * navigation the page starts. Events from the page script arrive as "event:" URLs and become
 * delegate calls. Hosts under the Site's domains may load, but their login page becomes a login
 * request. Every other navigation is cancelled and reported as an error. The delegate is held
 * weakly, and apart from the login request it only gets the callbacks it declares.
 */
#include "likebutton/socialnet_like_view.h"

#include <glib.h>

#include <algorithm>
#include <cctype>

#include "platform/core/device.h"
#include "platform/core/files.h"
#include "platform/core/html.h"
#include "platform/core/number_text.h"
#include "platform/core/run_loop.h"
#include "platform/ui/controls.h"
#include "platform/ui/image.h"

namespace flumora::likebutton {
namespace {

constexpr std::string_view kTemplateName = "SocialnetLikeView";
constexpr std::string_view kTemplateType = "html";
constexpr std::string_view kTemplateMissingMessage =
    "The Like button's page template could not be read.";
// Compared with the last path component of any URL on the Site's domains.
constexpr std::string_view kLoginPage = "login.php";
// Compared with the part of an "event:" URL after the scheme.
constexpr std::string_view kEventLike = "like.create";
constexpr std::string_view kEventUnlike = "like.remove";
constexpr std::string_view kEventRender = "widget.render";
// The stand-in service's default address.
constexpr std::string_view kDefaultServiceOrigin = "https://127.0.0.1:47801";

// The user's locale as the page script wants it: "de_AT", "en".
std::string currentLocaleIdentifier() {
  // With no preferred language, or an empty first one, the result is "en".
  const Array& languages = Device::shared().preferredLanguages();
  std::string tag = languages.empty() ? "en" : std::string(languages[0].str());
  if (tag.empty()) tag = "en";
  // For example "de-AT" becomes "de_AT".
  for (char& c : tag) {
    if (c == '-') c = '_';
  }
  return tag;
}

}  // namespace

SocialnetLikeView::Site SocialnetLikeView::Site::forService(std::string_view origin) {
  std::string base(origin);
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::optional<Url> url = Url::fromString(base);
  // If the origin does not parse, both domains are empty and hostIsInDomain then refuses every
  // host.
  std::string host = url ? url->host() : std::string();
  return Site{base + "/SocialnetLikeView.html", host, host};
}

SocialnetLikeView::Site SocialnetLikeView::Site::defaults() {
  return forService(kDefaultServiceOrigin);
}

// The web-view delegate base is given the two callbacks this class overrides.
SocialnetLikeView::SocialnetLikeView(ui::Rect frame)
    : ui::View(frame),
      ui::WebViewDelegate(
          {ui::WebViewCallback::ShouldStartLoad, ui::WebViewCallback::DidFailLoad}) {
  initCommon();
}

void SocialnetLikeView::initCommon() {
  webView_ = std::make_shared<ui::WebView>();
  webView_->setOpaque(false);
  webView_->setBackgroundColor(ui::Color::clear());
  webView_->setDelegate(this);
  addSubview(webView_);
  // Only scroll views directly under the web view are changed, so the button page neither scrolls
  // nor bounces.
  for (const ui::ViewPtr& v : webView_->subviews()) {
    if (v->kind() != ui::ViewKind::ScrollView) continue;
    auto& scroll = static_cast<ui::ScrollView&>(*v);
    scroll.setScrollEnabled(false);
    scroll.setBounces(false);
  }
  // Sizes the web view to the bounds before anything is loaded.
  layoutSubviews();

  // With no href, load() puts an empty string into the template.
  setHref(std::nullopt);
  setLayout("standard");
  setShowFaces(true);
  setAction("like");
  setFont("arial");
  setColorScheme("light");
  setRef("");
}

SocialnetLikeView::~SocialnetLikeView() {
  // The web view goes on the main thread, and not before the current pass
  // of the loop has ended: this view may be going away inside one of the
  // web view's own callbacks. It no longer reports to this view meanwhile.
  std::shared_ptr<ui::WebView> webView = std::move(webView_);
  RunLoop::main().performOnMainThreadAndWait([webView = std::move(webView)]() mutable {
    webView->setDelegate(nullptr);
    webView->removeFromSuperview();
    RunLoop::main().performDeferred([webView = std::move(webView)]() mutable { webView.reset(); });
  });
}

void SocialnetLikeView::layoutSubviews() {
  if (webView_) webView_->setFrame(bounds());
}

// ---------------------------------------------------------------- page

std::string SocialnetLikeView::formatTemplate(std::string_view format,
                                              const std::vector<PageArgument>& args) {
  std::string out;
  out.reserve(format.size() + 256);
  size_t next = 0;
  // Arguments are used in order across "%@" and the number conversions. Past the end, an empty
  // argument (no text, number 0) is used, so a surplus "%@" prints "0".
  auto take = [&]() -> PageArgument { return next < args.size() ? args[next++] : PageArgument{}; };
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    // A lone '%' at the very end is copied as it is.
    if (c != '%' || i + 1 >= format.size()) {
      out += c;
      continue;
    }
    if (format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    if (format[i + 1] == '@') {
      PageArgument a = take();
      if (a.text) {
        out += escapeHtml(*a.text);
      } else {
        // A number given to "%@" goes through "%g", so 320.0 prints "320".
        out += formatDouble("%g", a.number);
      }
      ++i;
      continue;
    }
    // A number conversion: flags, width, precision, length, then the letter.
    size_t j = i + 1;
    // For "%-08.2lf" this reads the flags "-0", the width "8", the precision ".2" and the length
    // "l", and stops on 'f'.
    while (j < format.size() && std::string_view("-+ #0").find(format[j]) != std::string_view::npos)
      ++j;
    while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j]))) ++j;
    if (j < format.size() && format[j] == '.') {
      ++j;
      while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j]))) ++j;
    }
    while (j < format.size() && (format[j] == 'l' || format[j] == 'L')) ++j;
    if (j >= format.size() ||
        std::string_view("fFeEgGaA").find(format[j]) == std::string_view::npos) {
      // For "%d" only the '%' is written here; the next passes copy 'd' as plain text, and no
      // argument is used.
      out += c;  // not a conversion this page uses: kept as written
      continue;
    }
    std::string conversion(format.substr(i, j - i));
    // Length letters are dropped, so "%.2lf" becomes "%.2f" and 3.14159 prints "3.14".
    conversion.erase(std::remove(conversion.begin(), conversion.end(), 'l'), conversion.end());
    conversion.erase(std::remove(conversion.begin(), conversion.end(), 'L'), conversion.end());
    conversion += format[j];
    PageArgument a = take();
    // The page reads numbers with a point, whatever the desktop's language.
    double value = a.text ? g_ascii_strtod(a.text->c_str(), nullptr) : a.number;
    out += formatDouble(conversion.c_str(), value);
    i = j;
  }
  return out;
}

void SocialnetLikeView::load() {
  // A missing resource and an unreadable file both end in the TemplateMissing error, and nothing
  // is loaded.
  std::optional<std::string> path = ui::resourcePath(kTemplateName, kTemplateType);
  std::optional<std::string> page = path ? readFile(*path) : std::nullopt;
  if (!page) {
    didFailLoadWithError(Error::make(std::string(kSocialnetLikeViewErrorDomain),
                                     kSocialnetLikeViewTemplateMissing, kTemplateMissingMessage));
    return;
  }
  // The page always gets the light scheme, and the property says so.
  setColorScheme("light");

  ui::Rect frame = this->frame();
  // The order must match the order of the template's placeholders. Width and height come from the
  // frame at this moment, so a resized view needs load() again.
  std::vector<PageArgument> args{
      {currentLocaleIdentifier()},
      {href_ ? href_->absoluteString() : std::string()},
      {layout_},
      {std::nullopt, frame.width()},
      {std::string(showFaces_ ? "true" : "false")},
      {action_},
      {std::string("light")},
      {font_},
      {std::nullopt, frame.height()},
  };
  // Relative addresses in the page resolve against the page base URL on the service.
  webView_->loadHTMLString(formatTemplate(*page, args), site_.pageBaseURL);
}

// ---------------------------------------------------------------- navigation

bool SocialnetLikeView::hostIsInDomain(std::string_view host, std::string_view domain) {
  // An empty host or domain never matches.
  if (domain.empty() || host.empty()) return false;
  if (host == domain) return true;
  // Only a whole label may come in front: "evilexample.com" is no part of "example.com".
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

bool SocialnetLikeView::shouldStartLoad(ui::WebView&, const net::UrlRequest& request,
                                        const ui::NavigationAction&) {
  // A request without a parsable URL has an empty scheme and ends up as an error that carries the
  // raw URL string.
  const std::optional<Url>& url = request.url();
  std::string scheme = url ? url->scheme() : std::string();
  // These carry the loaded HTML string and blank frames.
  if (scheme == "file" || scheme == "about") return true;
  if (scheme == "event") {
    // "event:like.create" arrives as "like.create". Returning false keeps the page where it is.
    didObserveSocialnetEvent(url->resourceSpecifier());
    return false;
  }
  if (url && (hostIsInDomain(url->host(), site_.mainDomain) ||
              hostIsInDomain(url->host(), site_.cdnDomain))) {
    // Any path on either domain that ends in "login.php" counts as the login page.
    if (url->lastPathComponent() == kLoginPage) {
      // A required callback, so it is called without asking implements. If the delegate is gone,
      // the navigation is still cancelled.
      if (auto d = delegate()) d->socialnetLikeViewRequiresLogin(*this);
      return false;
    }
    return true;
  }
  Dictionary details;
  details.set(Error::kDescriptionKey, Value(kSocialnetLikeViewRedirectMessage));
  // An unparsable URL is reported as its raw string.
  details.set(kURLErrorKey, url ? Value(UrlObject::make(*url)) : Value(request.urlString()));
  // The redirect error has code 0.
  didFailLoadWithError(
      Error::make(std::string(kSocialnetLikeViewErrorDomain), 0, std::move(details)));
  return false;
}

// The web view's own load failures reach the delegate the same way.
void SocialnetLikeView::didFailLoad(ui::WebView&, ErrorPtr error) { didFailLoadWithError(error); }

void SocialnetLikeView::didObserveSocialnetEvent(std::string_view event) {
  auto d = delegate();
  // Nothing happens without a delegate, and unknown event names are ignored.
  if (!d) return;
  if (event == kEventLike) {
    if (d->implements(SocialnetLikeViewCallback::DidLike)) d->socialnetLikeViewDidLike(*this);
  } else if (event == kEventUnlike) {
    if (d->implements(SocialnetLikeViewCallback::DidUnlike)) d->socialnetLikeViewDidUnlike(*this);
  } else if (event == kEventRender) {
    if (d->implements(SocialnetLikeViewCallback::DidRender)) d->socialnetLikeViewDidRender(*this);
  }
}

void SocialnetLikeView::didFailLoadWithError(const ErrorPtr& error) {
  // Only delegates that declare this callback hear of failures.
  if (auto d = delegate(); d && d->implements(SocialnetLikeViewCallback::DidFailLoadWithError)) {
    d->socialnetLikeViewDidFailLoadWithError(*this, error);
  }
}

}  // namespace flumora::likebutton
