#pragma once

// The social-network client's facade: the application id, the session
// (access token and expiry, in memory only, never logged), authorization
// through the login dialog or single sign-on, API requests and dialogs with
// the service's fixed parameters, and logout.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/delegate.h"
#include "platform/core/url.h"
#include "platform/core/value.h"
#include "social/sn_dialog.h"
#include "social/sn_login_dialog.h"
#include "social/sn_request.h"
#include "social/social_config.h"

namespace flumora::net {
class CookieStore;
}

namespace flumora::social {

enum class SNSessionCallback { DidLogin, DidNotLogin, DidLogout };

// Every callback is optional; the client asks before each call.
class SNSessionDelegate : public OptionalCallbacks<SNSessionCallback> {
 public:
  using OptionalCallbacks::OptionalCallbacks;
  virtual void snDidLogin() {}
  virtual void snDidNotLogin(bool cancelled) { (void)cancelled; }
  virtual void snDidLogout() {}
};

class Socialnet final : public SNLoginDialogDelegate,
                        public SNRequestDelegate,
                        public std::enable_shared_from_this<Socialnet> {
 public:
  static constexpr std::string_view kMissingMethodMessage = "API Method must be specified";
  static constexpr std::string_view kExpireFailedMessage = "Failed to expire the session";
  static constexpr std::string_view kServiceDisabledUseBrowser = "service_disabled_use_browser";
  static constexpr std::string_view kServiceDisabled = "service_disabled";
  static constexpr std::string_view kAccessDenied = "access_denied";

  // A logged-out client for the application id, talking to `config`'s hosts.
  static std::shared_ptr<Socialnet> initWithAppId(std::string appId,
                                                  SocialConfig config = SocialConfig::defaults());
  ~Socialnet() override;

  const std::optional<std::string>& accessToken() const { return accessToken_; }
  void setAccessToken(std::optional<std::string> token) { accessToken_ = std::move(token); }
  // Seconds since 2001; kDistantFuture for a token that does not expire.
  std::optional<double> expirationDate() const { return expirationDate_; }
  void setExpirationDate(std::optional<double> date) { expirationDate_ = date; }
  std::shared_ptr<SNSessionDelegate> sessionDelegate() const { return sessionDelegate_.lock(); }
  void setSessionDelegate(std::weak_ptr<SNSessionDelegate> d) { sessionDelegate_ = std::move(d); }
  const std::optional<std::string>& localAppId() const { return localAppId_; }
  void setLocalAppId(std::optional<std::string> id) { localAppId_ = std::move(id); }
  const std::optional<std::vector<std::string>>& permissions() const { return permissions_; }
  void setPermissions(std::optional<std::vector<std::string>> p) { permissions_ = std::move(p); }
  const std::string& appId() const { return appId_; }
  const SocialConfig& config() const { return config_; }
  // Whose cookies logout deletes; the shared store unless set (tests).
  void setCookieStore(net::CookieStore* store) { cookieStore_ = store; }

  // Single sign-on first (the service's application, then the browser),
  // the login dialog when neither opens.
  void authorize(std::vector<std::string> permissions, std::weak_ptr<SNSessionDelegate> delegate,
                 std::optional<std::string> localAppId);
  void authorizeWithAppAuth(bool tryApp, bool tryBrowser);
  // "sn<app id><local app id>://authorize"
  std::string getOwnBaseUrl() const;
  // Whether the URL was this client's sign-on answer.
  bool handleOpenURL(const Url& url);
  // "a=1&b=2" -> {a: "1", b: "2"}; values percent-decoded, a later key wins.
  static Dictionary parseURLParams(std::string_view query);

  // Ends the session here at once and asks the service to expire the token.
  void logout(std::weak_ptr<SNSessionDelegate> delegate);
  bool isSessionValid() const;

  // API requests. The parameter dictionaries are the caller's: the fixed
  // parameters are added to them, as the caller will see.
  std::shared_ptr<SNRequest> requestWithGraphPath(std::string_view graphPath,
                                                  std::weak_ptr<SNRequestDelegate> delegate);
  std::shared_ptr<SNRequest> requestWithGraphPath(std::string_view graphPath, Dictionary& params,
                                                  std::weak_ptr<SNRequestDelegate> delegate);
  std::shared_ptr<SNRequest> requestWithGraphPath(std::string_view graphPath, Dictionary& params,
                                                  std::string httpMethod,
                                                  std::weak_ptr<SNRequestDelegate> delegate);
  // Null (and a log line) when params has no "method"; "method" is removed.
  std::shared_ptr<SNRequest> requestWithParams(Dictionary& params,
                                               std::weak_ptr<SNRequestDelegate> delegate);
  std::shared_ptr<SNRequest> requestWithMethodName(std::string_view methodName, Dictionary& params,
                                                   std::string httpMethod,
                                                   std::weak_ptr<SNRequestDelegate> delegate);
  std::shared_ptr<SNRequest> openUrl(const std::string& url, Dictionary& params,
                                     std::string httpMethod,
                                     std::weak_ptr<SNRequestDelegate> delegate);
  // The request and dialogs most recently started.
  const std::shared_ptr<SNRequest>& request() const { return request_; }
  const std::shared_ptr<SNLoginDialog>& loginDialog() const { return loginDialog_; }
  const std::shared_ptr<SNDialog>& snDialog() const { return snDialog_; }

  // Web dialogs ("oauth" is the login dialog).
  void dialog(std::string_view action, std::weak_ptr<SNDialogDelegate> delegate);
  void dialog(std::string_view action, Dictionary& params,
              std::weak_ptr<SNDialogDelegate> delegate);

  // The login dialog's report.
  void snDialogLogin(const std::string& token, std::optional<double> expirationDate) override;
  void snDialogNotLogin(bool cancelled) override;
  // The session-expiry request's failure.
  void didFailWithError(SNRequest& request, const ErrorPtr& error) override;

 private:
  Socialnet(std::string appId, SocialConfig config);

  std::optional<std::string> accessToken_;
  std::optional<double> expirationDate_;
  std::weak_ptr<SNSessionDelegate> sessionDelegate_;
  std::shared_ptr<SNRequest> request_;
  std::shared_ptr<SNLoginDialog> loginDialog_;
  std::shared_ptr<SNDialog> snDialog_;
  std::string appId_;
  std::optional<std::string> localAppId_;
  std::optional<std::vector<std::string>> permissions_;
  SocialConfig config_;
  net::CookieStore* cookieStore_ = nullptr;
};

// Authorization that always uses the in-app login dialog, single sign-on
// never tried.
void authorize(Socialnet& socialnet, std::vector<std::string> permissions,
               std::weak_ptr<SNSessionDelegate> delegate);

}  // namespace flumora::social
