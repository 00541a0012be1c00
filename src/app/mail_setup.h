#pragma once

// Where feedback mail goes, from the configuration's [mail] group.

#include "app/app_config.h"
#include "platform/ui/mail_transport.h"

namespace flumora::app {

// The account's SMTP server when one is configured, else the outbox folder
// when one is, else null: the platform's default (the desktop's mail client).
ui::MailTransportPtr mailTransportFor(const AppConfig& config);

// Installs that transport as the process's, when there is one.
void setUpMail(const AppConfig& config);

}  // namespace flumora::app
