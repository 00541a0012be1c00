#pragma once

// The mail compose screen: prepared by the caller, presented modally, and
// finished by the user with send, save or cancel; its delegate hears the
// result and dismisses it.

#include <memory>
#include <string>
#include <vector>

#include "platform/core/delegate.h"
#include "platform/ui/controls.h"
#include "platform/ui/mail_transport.h"
#include "platform/ui/view_controller.h"

namespace flumora::ui {

class MailComposeViewController;

// The platform's result numbers.
enum class MailComposeResult { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

enum class MailComposeCallback { DidFinish };

// Forgotten by its composers when it goes away: a send that ends later
// reports to no one.
class MailComposeDelegate : public OptionalCallbacks<MailComposeCallback> {
 public:
  using OptionalCallbacks::OptionalCallbacks;
  ~MailComposeDelegate() override;
  virtual void didFinishWithResult(MailComposeViewController& controller, MailComposeResult result,
                                   ErrorPtr error) {
    (void)controller;
    (void)result;
    (void)error;
  }
};

class MailComposeViewController : public ViewController {
 public:
  MailComposeViewController();
  ~MailComposeViewController() override;

  // Whether a transport is configured.
  static bool canSendMail();

  MailComposeDelegate* mailComposeDelegate() const { return delegate_; }
  void setMailComposeDelegate(MailComposeDelegate* d) { delegate_ = d; }
  void setSubject(std::string subject);
  void setToRecipients(std::vector<std::string> to);
  void setCcRecipients(std::vector<std::string> cc);
  void setBccRecipients(std::vector<std::string> bcc);
  void setMessageBody(std::string body, bool isHTML);

  // The message with whatever the user changed on the screen.
  MailMessage message() const;

  // What the screen's buttons do.
  void send();
  void saveDraft();
  void cancel();
  bool isSending() const { return sending_; }

  void loadView() override;

 private:
  void finish(MailComposeResult result, ErrorPtr error);
  void syncFields();

  MailComposeDelegate* delegate_ = nullptr;
  MailMessage message_;
  MailTransportPtr transport_;
  bool sending_ = false;
  bool finished_ = false;
  std::shared_ptr<TextField> to_, cc_, bcc_, subject_, body_;
  std::shared_ptr<Button> sendButton_;
};

}  // namespace flumora::ui
