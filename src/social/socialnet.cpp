/*
 * Holds the session (token and expiry) and turns calls into URLs on the configured hosts.
 * Authorization tries the service's app, then the browser, then an in-app login dialog. Answers
 * come back through handleOpenURL or the dialog's snDialogLogin/snDialogNotLogin, which store the
 * token and tell the session delegate. Every API request passes through openUrl, which adds the
 * fixed parameters and, while the session is valid, the token. Logout sends an expiry request with
 * the token still set, then clears it and the login site's cookies. Objects must come from
 * initWithAppId, because dialogs and requests get this client through weak_from_this.
 */
#include "social/socialnet.h"

#include <cstdlib>

#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/net/cookie_store.h"
#include "platform/ui/application.h"
#include "social/sn_contract.h"

namespace flumora::social {
namespace {

// Puts the separator only between names: {"a","b"} gives "a,b", and an empty list gives "".
std::string joined(const std::vector<std::string>& names, std::string_view separator) {
  std::string out;
  for (const std::string& n : names) {
    if (!out.empty()) out += separator;
    out += n;
  }
  return out;
}

// A key whose value is not a string is treated as absent, the same as a missing key.
std::optional<std::string> stringParam(const Dictionary& d, std::string_view key) {
  const Value* v = d.find(key);
  if (!v || !v->isString()) return std::nullopt;
  return std::string(v->str());
}

// The login site's origin with the other scheme: its cookies are the
// session's whichever way they were set.
std::optional<Url> withScheme(const Url& url, std::string_view scheme) {
  std::string host =
      url.host().find(':') != std::string::npos ? "[" + url.host() + "]" : url.host();
  std::string text = std::string(scheme) + "://" + host;
  if (url.port()) text += ":" + std::to_string(*url.port());
  return Url::fromString(text + "/");
}

}  // namespace

// The request-delegate base is told only of DidFailWithError. Of the session-expiry request sent
// at logout, only its failure reaches this client.
Socialnet::Socialnet(std::string appId, SocialConfig config)
    : SNRequestDelegate({SNRequestCallback::DidFailWithError}),
      appId_(std::move(appId)),
      config_(std::move(config)) {}

Socialnet::~Socialnet() = default;

std::shared_ptr<Socialnet> Socialnet::initWithAppId(std::string appId, SocialConfig config) {
  // The constructor is private and the object goes straight into a shared_ptr, which
  // weak_from_this in the dialog and request calls needs.
  return std::shared_ptr<Socialnet>(new Socialnet(std::move(appId), std::move(config)));
}

// ---------------------------------------------------------------- authorization

void authorize(Socialnet& socialnet, std::vector<std::string> permissions,
               std::weak_ptr<SNSessionDelegate> delegate) {
  socialnet.setPermissions(std::move(permissions));
  socialnet.setSessionDelegate(std::move(delegate));
  // Both attempts are off, so authorizeWithAppAuth goes straight to the login dialog; the local
  // app id stays whatever was set before.
  socialnet.authorizeWithAppAuth(false, false);
}

void Socialnet::authorize(std::vector<std::string> permissions,
                          std::weak_ptr<SNSessionDelegate> delegate,
                          std::optional<std::string> localAppId) {
  localAppId_ = std::move(localAppId);
  permissions_ = std::move(permissions);
  sessionDelegate_ = std::move(delegate);
  // Permissions are always set here, so even an empty list sends the scope key, with an empty
  // value.
  authorizeWithAppAuth(true, true);
}

std::string Socialnet::getOwnBaseUrl() const {
  // An absent local app id adds nothing, so prefix, app id and suffix join directly; handleOpenURL
  // matches incoming URLs against this text.
  return std::string(kSNOwnUrlPrefix) + appId_ + localAppId_.value_or("") +
         std::string(kSNOwnUrlSuffix);
}

void Socialnet::authorizeWithAppAuth(bool tryApp, bool tryBrowser) {
  Dictionary params{{kSNClientIdKey, Value(appId_)},
                    {kSNTypeKey, Value(kSNTypeUserAgent)},
                    {kSNRedirectUriKey, Value(kSNRedirectUrl)},
                    {kSNDisplayKey, Value(kSNDisplayValue)},
                    {kSNDialogSdkKey, Value(kSNDialogSdkValue)}};
  // Scope is the permissions joined by commas: {"email","photos"} gives "email,photos".
  if (permissions_) params.set(kSNScopeKey, Value(joined(*permissions_, ",")));
  if (localAppId_) params.set(kSNLocalClientIdKey, Value(*localAppId_));

  std::string loginURL = config_.dialogBaseUrl + std::string(kSNLoginDialogAction);
  auto& app = ui::Application::shared();
  bool didOpen = false;
  // Sign-on is tried only where multitasking is supported; elsewhere didOpen stays false and the
  // dialog is used.
  if (app.isMultitaskingSupported()) {
    if (tryApp) {
      // A local app id switches to the scheme with "2" appended.
      std::string scheme = std::string(kSNAppAuthScheme) + (localAppId_ ? "2" : "");
      std::string appURL = scheme + "://" + std::string(kSNAppAuthHost);
      didOpen = app.openURL(SNRequest::serializeURL(appURL, params));
    }
    if (tryBrowser && !didOpen) {
      params.set(kSNRedirectUriKey, Value(getOwnBaseUrl()));
      didOpen = app.openURL(SNRequest::serializeURL(loginURL, params));
    }
  }
  if (!didOpen) {
    // The browser attempt may have put the app's own address in; the dialog
    // only recognises its own success redirect.
    params.set(kSNRedirectUriKey, Value(kSNRedirectUrl));
    // The previous login dialog is released before the new one is made, so only one is held.
    loginDialog_.reset();
    loginDialog_ = SNLoginDialog::initWithURL(loginURL, params, weak_from_this());
    loginDialog_->show();
  }
}

bool Socialnet::handleOpenURL(const Url& url) {
  const std::string& text = url.absoluteString();
  // Any URL not starting with this client's own base is declined, leaving it for other handlers.
  if (text.rfind(getOwnBaseUrl(), 0) != 0) return false;

  // The fragment is read when present, else the query; when neither is present the dictionary is
  // empty.
  const std::optional<std::string>& part = url.fragment() ? url.fragment() : url.query();
  Dictionary params = parseURLParams(part.value_or(""));

  if (std::optional<std::string> token = stringParam(params, kSNAccessTokenKey)) {
    std::optional<std::string> expiresIn = stringParam(params, kSNExpiresInKey);
    // A missing, zero or unparsable expires_in gives 0 and so kDistantFuture; "3600" gives now
    // plus 3600 seconds.
    long seconds = expiresIn ? std::strtol(expiresIn->c_str(), nullptr, 10) : 0;
    double expiry =
        seconds == 0 ? kDistantFuture : currentClock().secondsSince2001() + double(seconds);
    snDialogLogin(*token, expiry);
    return true;
  }

  std::optional<std::string> error = stringParam(params, kSNErrorKey);
  // The app refused sign-on, so the browser is tried next, and the dialog if that also fails to
  // open.
  if (error == kServiceDisabledUseBrowser) {
    authorizeWithAppAuth(false, true);
    return true;
  }
  if (error == kServiceDisabled) {
    // Sign-on is off altogether, so the dialog is shown directly.
    authorizeWithAppAuth(false, false);
    return true;
  }
  // Cancelled means no error code and either no error or access_denied; any other error is
  // reported as not cancelled.
  bool cancelled = !params.contains(kSNErrorCodeKey) && (!error || *error == kAccessDenied);
  snDialogNotLogin(cancelled);
  return true;
}

Dictionary Socialnet::parseURLParams(std::string_view query) {
  Dictionary params;
  size_t start = 0;
  // The loop runs one piece past the last '&', so "" yields one empty piece and a trailing '&'
  // yields an empty last piece, both skipped below. For example, "a=1&b=x=y" gives a="1" and
  // b="x=y".
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view piece = query.substr(start, end - start);
    start = end + 1;
    // A piece without "=" names no value: it is left out. The value is the
    // whole rest after the first "=", so tokens holding "=" stay whole.
    size_t eq = piece.find('=');
    if (eq == std::string_view::npos) continue;
    std::optional<std::string> value = unescapeUtf8(piece.substr(eq + 1));
    // A value that fails to percent-decode drops its pair rather than being stored raw.
    if (!value) continue;
    params.set(piece.substr(0, eq), Value(*value));
  }
  return params;
}

void Socialnet::snDialogLogin(const std::string& token, std::optional<double> expirationDate) {
  accessToken_ = token;
  expirationDate_ = expirationDate;
  if (auto d = sessionDelegate(); d && d->implements(SNSessionCallback::DidLogin)) d->snDidLogin();
}

void Socialnet::snDialogNotLogin(bool cancelled) {
  if (auto d = sessionDelegate(); d && d->implements(SNSessionCallback::DidNotLogin)) {
    d->snDidNotLogin(cancelled);
  }
}

// ---------------------------------------------------------------- session

bool Socialnet::isSessionValid() const {
  // A token without an expiry is not valid, and the expiry must be strictly later than now.
  return accessToken_ && expirationDate_ && *expirationDate_ > currentClock().secondsSince2001();
}

void Socialnet::logout(std::weak_ptr<SNSessionDelegate> delegate) {
  sessionDelegate_ = std::move(delegate);

  Dictionary params;
  // Sent before the token is cleared, so openUrl still attaches it; this client is the delegate
  // and hears only a failure.
  requestWithMethodName(kSNExpireSessionMethod, params, "GET", weak_from_this());

  accessToken_.reset();
  expirationDate_.reset();

  // A store set with setCookieStore is used instead of the shared one.
  net::CookieStore& store = cookieStore_ ? *cookieStore_ : net::CookieStore::shared();
  if (std::optional<Url> site = Url::fromString(config_.loginSiteUrl)) {
    // Cookies are deleted for both schemes of the login site, since either may have set them.
    for (std::string_view scheme : {"http", "https"}) {
      std::optional<Url> url = withScheme(*site, scheme);
      if (!url) continue;
      for (const net::HttpCookie& cookie : store.cookiesForUrl(*url)) store.deleteCookie(cookie);
    }
  }

  if (auto d = sessionDelegate(); d && d->implements(SNSessionCallback::DidLogout))
    d->snDidLogout();
}

// Only the fixed message is logged; neither the request nor the error is inspected.
void Socialnet::didFailWithError(SNRequest&, const ErrorPtr&) { logLine(kExpireFailedMessage); }

// ---------------------------------------------------------------- requests

std::shared_ptr<SNRequest> Socialnet::requestWithGraphPath(
    std::string_view graphPath, std::weak_ptr<SNRequestDelegate> delegate) {
  Dictionary params;
  return requestWithGraphPath(graphPath, params, "GET", std::move(delegate));
}

std::shared_ptr<SNRequest> Socialnet::requestWithGraphPath(
    std::string_view graphPath, Dictionary& params, std::weak_ptr<SNRequestDelegate> delegate) {
  return requestWithGraphPath(graphPath, params, "GET", std::move(delegate));
}

std::shared_ptr<SNRequest> Socialnet::requestWithGraphPath(
    std::string_view graphPath, Dictionary& params, std::string httpMethod,
    std::weak_ptr<SNRequestDelegate> delegate) {
  return openUrl(config_.graphBaseUrl + std::string(graphPath), params, std::move(httpMethod),
                 std::move(delegate));
}

std::shared_ptr<SNRequest> Socialnet::requestWithParams(Dictionary& params,
                                                        std::weak_ptr<SNRequestDelegate> delegate) {
  // "method" must be a string value. A missing or non-string one logs and returns null, leaving
  // params untouched; otherwise it is removed so it is not sent as a parameter.
  std::optional<std::string> method = stringParam(params, "method");
  if (!method) {
    logLine(kMissingMethodMessage);
    return nullptr;
  }
  params.remove("method");
  return requestWithMethodName(*method, params, "GET", std::move(delegate));
}

std::shared_ptr<SNRequest> Socialnet::requestWithMethodName(
    std::string_view methodName, Dictionary& params, std::string httpMethod,
    std::weak_ptr<SNRequestDelegate> delegate) {
  return openUrl(config_.restBaseUrl + std::string(methodName), params, std::move(httpMethod),
                 std::move(delegate));
}

std::shared_ptr<SNRequest> Socialnet::openUrl(const std::string& url, Dictionary& params,
                                              std::string httpMethod,
                                              std::weak_ptr<SNRequestDelegate> delegate) {
  // These writes land in the caller's dictionary, overwriting any same keys it held.
  params.set(kSNFormatKey, Value(kSNFormatValue));
  params.set(kSNApiSdkKey, Value(kSNApiSdkValue));
  params.set(kSNApiSdkVersionKey, Value(kSNApiSdkVersionValue));
  // A missing or expired token is left out, so the request goes without one.
  if (isSessionValid()) params.set(kSNAccessTokenKey, Value(*accessToken_));

  // A request still loading runs on and reports to its own delegate.
  request_.reset();
  // Dropping the held pointer does not stop an earlier request; the new one is held and connected
  // at once.
  request_ =
      SNRequest::getRequestWithParams(params, std::move(httpMethod), std::move(delegate), url);
  request_->connect();
  return request_;
}

// ---------------------------------------------------------------- dialogs

void Socialnet::dialog(std::string_view action, std::weak_ptr<SNDialogDelegate> delegate) {
  Dictionary params;
  dialog(action, params, std::move(delegate));
}

void Socialnet::dialog(std::string_view action, Dictionary& params,
                       std::weak_ptr<SNDialogDelegate> delegate) {
  // Any previous dialog is released first; login and other actions share this one slot.
  snDialog_.reset();
  std::string url = config_.dialogBaseUrl + std::string(action);
  params.set(kSNDisplayKey, Value(kSNDisplayValue));
  params.set(kSNDialogSdkKey, Value(kSNDialogSdkValue));
  params.set(kSNRedirectUriKey, Value(kSNRedirectUrl));

  // The login action gets a login dialog that reports to this client; the passed delegate is not
  // used for it.
  if (action == kSNLoginDialogAction) {
    params.set(kSNTypeKey, Value(kSNTypeUserAgent));
    snDialog_ = SNLoginDialog::initWithURL(url, params, weak_from_this());
  } else {
    params.set(kSNAppIdKey, Value(appId_));
    if (isSessionValid()) {
      // The token goes into the dialog's URL escaped once, not twice.
      std::optional<std::string> token = unescapeUtf8(*accessToken_);
      params.set(kSNAccessTokenKey, Value(token.value_or(*accessToken_)));
    }
    snDialog_ = SNDialog::initWithURL(url, params, std::move(delegate));
  }
  snDialog_->show();
}

}  // namespace flumora::social
