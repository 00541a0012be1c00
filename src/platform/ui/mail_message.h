#pragma once

// An outgoing mail, its Internet Message Format text (RFC 5322 headers,
// MIME with a UTF-8 body in 7bit, quoted-printable or base64), and delivery
// into a Maildir folder.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"

namespace flumora::ui {

struct MailMessage {
  std::string from;
  std::vector<std::string> to;
  std::vector<std::string> cc;
  std::vector<std::string> bcc;
  std::string subject;
  std::string body;
  bool isHTML = false;
};

struct MailFormatOptions {
  double date = 0;         // seconds since 1970; 0: now
  std::string messageId;   // without the angle brackets; empty: made up
  bool includeBcc = true;  // an outbox keeps it; a message on the wire does not
};

// The whole message with CRLF line ends.
std::string formatMailMessage(const MailMessage& message, const MailFormatOptions& options = {});

// Pieces, exposed for their own tests.
std::string encodeQuotedPrintable(std::string_view text);
// A header value as is when it is plain ASCII, else as RFC 2047 encoded words.
std::string encodeHeaderValue(std::string_view name, std::string_view value);
std::string formatMailDate(double secondsSince1970);

inline constexpr std::string_view kMailErrorDomain = "org.flumora.mail";
inline constexpr long kMailErrorUnsafeAddress = 4;

// Addresses can come from outside (a web page's mailto link): one with a
// control character (a line break would start a new header or SMTP command)
// or an angle bracket (it would end the address in "MAIL FROM:<...>") is
// refused. Addresses are bare: no display names.
bool isSafeMailAddress(std::string_view address);
// Null when the sender and every recipient are safe, else an error in
// kMailErrorDomain with code kMailErrorUnsafeAddress.
ErrorPtr checkMailAddresses(const MailMessage& message);

// Writes the message into the Maildir folder (creating tmp, new and cur as
// needed) through tmp/ and returns the path of the file in new/.
std::optional<std::string> deliverToMaildir(std::string_view folder, std::string_view message,
                                            ErrorPtr* error = nullptr);

}  // namespace flumora::ui
