/*
 * Turns the login dialog's redirects into a login result. On success it reads the token and
 * lifetime from the redirect URL and hands them to the login delegate. A missing token, a cancel
 * or a load failure ends in snDialogNotLogin instead. Only two interrupted-load errors are left
 * unreported.
 */
#include "social/sn_login_dialog.h"

#include <cstdlib>

#include "platform/core/clock.h"

namespace flumora::social {
namespace {
constexpr std::string_view kTokenNeedle = "access_token=";
constexpr std::string_view kExpiresNeedle = "expires_in=";
}  // namespace

std::shared_ptr<SNLoginDialog> SNLoginDialog::initWithURL(
    std::string serverURL, Dictionary loginParams, std::weak_ptr<SNLoginDialogDelegate> delegate) {
  auto d = std::make_shared<SNLoginDialog>();
  d->setParams(std::move(loginParams));
  d->serverURLStorage() = std::move(serverURL);
  d->loginDelegate_ = std::move(delegate);
  return d;
}

void SNLoginDialog::dialogDidSucceed(const std::string& url) {
  std::optional<std::string> token = getStringFromUrl(url, kTokenNeedle);
  std::optional<std::string> expiresIn = getStringFromUrl(url, kExpiresNeedle);
  std::optional<double> expiry;
  if (expiresIn) {
    // The lifetime turns into an absolute expiry. For example, "3600" gives now plus 3600 seconds.
    // "0", or text with no leading digits, gives kDistantFuture. When expires_in is missing, the
    // expiry stays absent.
    long seconds = std::strtol(expiresIn->c_str(), nullptr, 10);
    expiry = seconds == 0 ? kDistantFuture : currentClock().secondsSince2001() + double(seconds);
  }
  if (!token || token->empty()) {
    // A success without a token is a user's cancel.
    dialogDidCancel(url);
    return;
  }
  if (auto d = loginDelegate()) d->snDialogLogin(*token, expiry);
  dismissWithSuccess(true, true);
}

void SNLoginDialog::dialogDidCancel(const std::optional<std::string>&) {
  // The dialog is dismissed as unsuccessful before the delegate hears cancelled=true. This runs
  // for the close button and for a success redirect with an empty or missing token.
  dismissWithSuccess(false, true);
  if (auto d = loginDelegate()) d->snDialogNotLogin(true);
}

void SNLoginDialog::didFailLoad(ui::WebView& webView, ErrorPtr error) {
  // A cancelled load or an interrupted frame load gets neither the base error handling nor
  // snDialogNotLogin.
  if (error && ((error->domain() == ui::kWebLoadCancelledDomain &&
                 error->code() == ui::kWebLoadCancelledCode) ||
                (error->domain() == ui::kWebKitErrorDomain &&
                 error->code() == ui::kWebKitErrorFrameLoadInterrupted))) {
    return;
  }
  SNDialog::didFailLoad(webView, error);
  // Any other failure is first dismissed by the base class, then reported as a login that was not
  // cancelled.
  if (auto d = loginDelegate()) d->snDialogNotLogin(false);
}

}  // namespace flumora::social
