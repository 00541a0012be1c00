#pragma once

// Where sent mail goes: a mail account's SMTP server (smtp_transport.h), an
// outbox folder when one is set explicitly, or, without either, the desktop's
// mail client, which gets the prepared mail to send itself.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/error.h"
#include "platform/ui/mail_message.h"

namespace flumora::ui {

class MailTransport {
 public:
  virtual ~MailTransport() = default;
  // The completion runs on the main loop, with null once the message is
  // where this transport puts it.
  virtual void send(const MailMessage& message, std::function<void(ErrorPtr)> completion) = 0;
  // Whether success means the message has been sent; false for a transport
  // that only hands it to another program.
  virtual bool confirmsSending() const { return true; }
};
using MailTransportPtr = std::shared_ptr<MailTransport>;

// A Maildir folder that a mail program picks up.
class MaildirTransport final : public MailTransport {
 public:
  explicit MaildirTransport(std::string folder) : folder_(std::move(folder)) {}
  const std::string& folder() const { return folder_; }
  void send(const MailMessage& message, std::function<void(ErrorPtr)> completion) override;

 private:
  std::string folder_;
};

// The desktop's mail client, through a mailto URL with the subject and body.
class MailClientTransport final : public MailTransport {
 public:
  void send(const MailMessage& message, std::function<void(ErrorPtr)> completion) override;
  bool confirmsSending() const override { return false; }
};

// The mailto URL for the message: recipients, cc, bcc, subject and body.
std::string mailtoUrl(const MailMessage& message);

// $XDG_DATA_HOME/<application id>/Outbox and .../Drafts.
std::optional<std::string> outboxFolder();
std::optional<std::string> draftsFolder();

// The process's transport: the one set, else the desktop's mail client when
// the desktop has one; null when mail cannot be sent.
MailTransportPtr defaultMailTransport();
// Null is a setting too: mail cannot be sent. resetDefaultMailTransport goes
// back to asking the desktop.
void setDefaultMailTransport(MailTransportPtr transport);
void resetDefaultMailTransport();

}  // namespace flumora::ui
