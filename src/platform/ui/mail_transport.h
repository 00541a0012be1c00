#pragma once

// Where sent mail goes: an SMTP server (smtp:// or smtps:// URL, through
// GIO sockets) or, by default, the outbox: a Maildir folder under the
// application's data folder that a mail program can pick up.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/error.h"
#include "platform/ui/mail_message.h"

namespace flumora::ui {

class MailTransport {
 public:
  virtual ~MailTransport() = default;
  // The completion runs on the main loop, with null on success.
  virtual void send(const MailMessage& message, std::function<void(ErrorPtr)> completion) = 0;
};
using MailTransportPtr = std::shared_ptr<MailTransport>;

class MaildirTransport final : public MailTransport {
 public:
  explicit MaildirTransport(std::string folder) : folder_(std::move(folder)) {}
  const std::string& folder() const { return folder_; }
  void send(const MailMessage& message, std::function<void(ErrorPtr)> completion) override;

 private:
  std::string folder_;
};

// Plain SMTP without authentication: a local relay or a smarthost that
// trusts the machine; smtps:// wraps the connection in TLS.
class SmtpTransport final : public MailTransport {
 public:
  explicit SmtpTransport(std::string url) : url_(std::move(url)) {}
  void send(const MailMessage& message, std::function<void(ErrorPtr)> completion) override;
  double timeoutSeconds = 30;

 private:
  std::string url_;
};

// $XDG_DATA_HOME/<application id>/Outbox and .../Drafts.
std::optional<std::string> outboxFolder();
std::optional<std::string> draftsFolder();

// The process's transport: FLUMORA_SMTP_URL when set, else the outbox;
// null when neither is available. Tests and settings replace it.
MailTransportPtr defaultMailTransport();
void setDefaultMailTransport(MailTransportPtr transport);

}  // namespace flumora::ui
