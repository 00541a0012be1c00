/*
 * Builds the feedback mail transport from the configuration's mail settings and installs it: a
 * server wins over an outbox, and with neither, nothing is installed.
 */
#include "app/mail_setup.h"

#include <cstdlib>

#include "platform/ui/smtp_transport.h"

namespace flumora::app {

ui::MailTransportPtr mailTransportFor(const AppConfig& config) {
  if (!config.mail.server.empty()) {
    ui::SmtpAccount account;
    account.serverUrl = config.mail.server;
    account.user = config.mail.user;
    account.sender = config.mail.sender;
    account.passwordCommand = config.mail.passwordCommand;
    const char* extraCa = std::getenv("FLUMORA_EXTRA_CA");
    // A set, non-empty FLUMORA_EXTRA_CA wins; an unset or empty one falls back to the file's
    // extraCaFile.
    account.extraCaFile = extraCa && *extraCa ? extraCa : config.extraCaFile;
    return std::make_shared<ui::SmtpTransport>(account);
  }
  if (!config.mail.outbox.empty())
    return std::make_shared<ui::MaildirTransport>(config.mail.outbox);
  return nullptr;
}

void setUpMail(const AppConfig& config) {
  // A null transport leaves the existing default in place.
  if (auto transport = mailTransportFor(config)) ui::setDefaultMailTransport(transport);
}

}  // namespace flumora::app
