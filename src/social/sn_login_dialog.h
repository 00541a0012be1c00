#pragma once

// The login dialog: reads the access token and its lifetime from the success
// redirect and reports them, or the failed login, to the session.

#include <memory>
#include <optional>
#include <string>

#include "social/sn_dialog.h"

namespace flumora::social {

// Seconds since 2001 of the platform's "distant future": an expiry that never comes.
inline constexpr double kDistantFuture = 63113904000.0;

// Both callbacks are required.
class SNLoginDialogDelegate {
 public:
  virtual ~SNLoginDialogDelegate() = default;
  // The expiry in seconds since 2001, absent when the answer gave none.
  virtual void snDialogLogin(const std::string& token, std::optional<double> expirationDate) = 0;
  virtual void snDialogNotLogin(bool cancelled) = 0;
};

class SNLoginDialog final : public SNDialog {
 public:
  static std::shared_ptr<SNLoginDialog> initWithURL(std::string serverURL, Dictionary loginParams,
                                                    std::weak_ptr<SNLoginDialogDelegate> delegate);

  std::shared_ptr<SNLoginDialogDelegate> loginDelegate() const { return loginDelegate_.lock(); }

  void dialogDidSucceed(const std::string& url) override;
  void dialogDidCancel(const std::optional<std::string>& url) override;

 protected:
  void didFailLoad(ui::WebView& webView, ErrorPtr error) override;

 private:
  std::weak_ptr<SNLoginDialogDelegate> loginDelegate_;
};

}  // namespace flumora::social
