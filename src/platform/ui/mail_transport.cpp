/*
 * Implements the two built-in transports and the process-wide choice of transport.
 * MaildirTransport formats the message and writes it into its folder at once; MailClientTransport
 * turns the message into a mailto URL for the desktop to open. Both report through
 * RunLoop::main().performDeferred, so the completion never runs inside send. The default lives in
 * a function-local TransportSetting, whose set flag keeps an explicit null apart from nothing set.
 */
#include "platform/ui/mail_transport.h"

#include <glib.h>

#include <algorithm>

#include "platform/core/files.h"
#include "platform/core/run_loop.h"
#include "platform/ui/backend.h"

namespace flumora::ui {

namespace {

std::optional<std::string> dataFolder() {
  auto docs = documentsDirectory();  // <data>/<application id>/Documents
  if (!docs) return std::nullopt;
  // Drops the last path component: "<data>/<id>/Documents" gives "<data>/<id>"; a path without '/'
  // is returned whole.
  return docs->substr(0, docs->rfind('/'));
}

struct TransportSetting {
  bool set = false;
  MailTransportPtr transport;
};

TransportSetting& setting() {
  static TransportSetting s;
  return s;
}

std::string escaped(const std::string& text) {
  // No reserved characters are let through, so ',', '@', '&', '?' and '=' are all percent-escaped:
  // "a b@x" gives "a%20b%40x", and the commas that join addresses stay separators.
  char* e = g_uri_escape_string(text.c_str(), nullptr, FALSE);
  std::string out = e;
  g_free(e);
  return out;
}

std::string joinedAddresses(const std::vector<std::string>& list) {
  std::string out;
  for (auto& a : list) out += (out.empty() ? "" : ",") + escaped(a);
  return out;
}

}  // namespace

std::string mailtoUrl(const MailMessage& m) {
  std::string url = "mailto:" + joinedAddresses(m.to);
  std::string query;
  auto add = [&](const char* name, const std::string& value) {
    // An empty field adds nothing; the first field that is kept opens the query with '?'.
    if (value.empty()) return;
    query += (query.empty() ? "?" : "&") + std::string(name) + "=" + value;
  };
  add("cc", joinedAddresses(m.cc));
  add("bcc", joinedAddresses(m.bcc));
  add("subject", escaped(m.subject));
  add("body", escaped(m.body));
  return url + query;
}

void MaildirTransport::send(const MailMessage& message, std::function<void(ErrorPtr)> completion) {
  ErrorPtr error = checkMailAddresses(message);
  // Unsafe addresses stop the delivery; otherwise the error from deliverToMaildir, if there is
  // one, is reported.
  if (!error) deliverToMaildir(folder_, formatMailMessage(message), &error);
  RunLoop::main().performDeferred([completion, error] {
    if (completion) completion(error);
  });
}

void MailClientTransport::send(const MailMessage& message,
                               std::function<void(ErrorPtr)> completion) {
  bool handed = Backend::current().openURL(mailtoUrl(message));
  ErrorPtr error =
      handed ? nullptr
             : Error::make(std::string(kMailErrorDomain), 3, "No mail program took the message");
  RunLoop::main().performDeferred([completion, error] {
    if (completion) completion(error);
  });
}

std::optional<std::string> outboxFolder() {
  auto d = dataFolder();
  if (!d) return std::nullopt;
  return *d + "/Outbox";
}

std::optional<std::string> draftsFolder() {
  auto d = dataFolder();
  if (!d) return std::nullopt;
  return *d + "/Drafts";
}

MailTransportPtr defaultMailTransport() {
  auto& s = setting();
  if (s.set) return s.transport;
  // With no setting, each call makes a new client transport when the desktop can open mailto URLs.
  if (Backend::current().canOpenURL("mailto:")) return std::make_shared<MailClientTransport>();
  return nullptr;
}

void setDefaultMailTransport(MailTransportPtr transport) {
  setting().set = true;
  setting().transport = std::move(transport);
}

void resetDefaultMailTransport() { setting() = {}; }

}  // namespace flumora::ui
