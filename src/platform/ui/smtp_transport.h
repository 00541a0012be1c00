#pragma once

// Mail sent through a mail account's SMTP server, with libcurl on the main
// loop. The connection must be encrypted (smtps://, or STARTTLS on smtp://)
// unless the server is on loopback; the password comes from the keyring or
// a password command (mail_password.h). A message counts as sent once the
// server has accepted it.

#include <string>

#include "platform/ui/mail_password.h"
#include "platform/ui/mail_transport.h"

namespace flumora::ui {

struct SmtpAccount {
  std::string serverUrl;  // smtp://host[:port] or smtps://host[:port]
  std::string user;       // empty: no authentication
  std::string sender;     // the envelope sender, and From when the message has none (bare address)
  std::string passwordCommand;
  // A certificate authority to trust besides the system's (PEM; empty: none).
  std::string extraCaFile;
  double timeoutSeconds = 60;
};

class SmtpTransport final : public MailTransport {
 public:
  explicit SmtpTransport(SmtpAccount account) : account_(std::move(account)) {}
  const SmtpAccount& account() const { return account_; }
  void send(const MailMessage& message, std::function<void(ErrorPtr)> completion) override;

  // Whether the URL's host is this machine (127.0.0.0/8, ::1 or localhost).
  static bool isLoopbackServer(const std::string& serverUrl);

 private:
  SmtpAccount account_;
};

}  // namespace flumora::ui
