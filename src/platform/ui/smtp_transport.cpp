/*
 * Sends mail over SMTP with libcurl, driven on the main loop. SmtpTransport::send checks the
 * addresses and builds a Delivery with the envelope sender, the recipients and the formatted text.
 * It looks up the password when the account has a user, and start then sets the curl options and
 * hands the handle to performOnMainLoop. The lambdas share the Delivery, so its handle, recipient
 * list and buffers live until the completion has been scheduled. Failures become errors in
 * kMailErrorDomain, carrying the server's reply code when there is one.
 */
#include "platform/ui/smtp_transport.h"

#include <curl/curl.h>
#include <gio/gio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>

#include "platform/core/run_loop.h"
#include "platform/ui/curl_main_loop.h"

namespace flumora::ui {

namespace {

ErrorPtr mailError(long code, const std::string& text) {
  return Error::make(std::string(kMailErrorDomain), code, text);
}

// One message on its way: the curl handle and what it reads and sends.
struct Delivery {
  // The Delivery owns this handle: its destructor frees the recipient list and then the handle.
  CURL* easy = curl_easy_init();
  curl_slist* recipients = nullptr;
  std::string payload;
  size_t sent = 0;
  std::string extraCaFile;
  char errorText[CURL_ERROR_SIZE] = {};

  ~Delivery() {
    curl_slist_free_all(recipients);
    curl_easy_cleanup(easy);
  }

  static size_t read(char* buffer, size_t size, size_t count, void* p) {
    auto* d = static_cast<Delivery*>(p);
    // curl asks for at most size*count bytes. What is left of the payload is copied and sent moves
    // forward; returning 0 once everything is read ends the upload.
    size_t n = std::min(size * count, d->payload.size() - d->sent);
    std::memcpy(buffer, d->payload.data() + d->sent, n);
    d->sent += n;
    return n;
  }

  // OpenSSL's store gets the extra authority next to the system's.
  static CURLcode addAuthority(CURL*, void* sslContext, void* p) {
    auto* d = static_cast<Delivery*>(p);
    // When there is no extra file, or it cannot be opened, the system's authorities are left as
    // they are and the connection goes on.
    if (d->extraCaFile.empty()) return CURLE_OK;
    FILE* f = std::fopen(d->extraCaFile.c_str(), "r");
    if (!f) return CURLE_OK;
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    while (X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr)) {
      // The store takes its own reference, so each certificate read here is freed after it is
      // added; reading stops at the first item that is not a PEM certificate.
      X509_STORE_add_cert(store, cert);
      X509_free(cert);
    }
    std::fclose(f);
    return CURLE_OK;
  }
};

ErrorPtr errorFor(CURLcode code, const Delivery& d) {
  long reply = 0;
  // The server's last reply code, or 0 when none came.
  curl_easy_getinfo(d.easy, CURLINFO_RESPONSE_CODE, &reply);
  std::string detail = d.errorText[0] ? d.errorText : curl_easy_strerror(code);
  switch (code) {
    case CURLE_LOGIN_DENIED:
      // When the server sent no reply code, 535 is used.
      return mailError(reply ? reply : 535, "The mail server refused the user name or password");
    case CURLE_USE_SSL_FAILED:
      return mailError(4, "The mail server offers no encrypted connection");
    default:
      break;
  }
  // Any other failure the server answered with 4xx or 5xx carries that code; a failure without
  // such a reply gets code 2.
  if (reply >= 400) return mailError(reply, "The mail server refused the message: " + detail);
  return mailError(2, "The mail could not be sent: " + detail);
}

void start(std::shared_ptr<Delivery> d, const SmtpAccount& account,
           const std::optional<std::string>& password, std::function<void(ErrorPtr)> completion) {
  CURL* c = d->easy;
  curl_easy_setopt(c, CURLOPT_URL, account.serverUrl.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Each mail on a connection of its own: one kept from an earlier mail may
  // have been closed by the server meanwhile and would fail this one.
  curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, d->errorText);
  // Both limits are in milliseconds: a 30-second account timeout gives 30000.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(account.timeoutSeconds * 1000));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(account.timeoutSeconds * 1000));
  // Off loopback the password and the message never travel in the clear.
  curl_easy_setopt(c, CURLOPT_USE_SSL,
                   SmtpTransport::isLoopbackServer(account.serverUrl) ? long(CURLUSESSL_TRY)
                                                                      : long(CURLUSESSL_ALL));
  // curl calls this while it sets up TLS and passes it the Delivery, which holds the account's
  // extra authority file.
  curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &Delivery::addAuthority);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, d.get());
  if (!account.user.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, account.user.c_str());
    // A user whose password was not found logs in with an empty one.
    curl_easy_setopt(c, CURLOPT_PASSWORD, password ? password->c_str() : "");
  }
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, &Delivery::read);
  curl_easy_setopt(c, CURLOPT_READDATA, d.get());
  // The declared size is the payload's length, and read serves its bytes from that same payload.
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(d->payload.size()));
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, d->recipients);
  // The lambda holds d, so the Delivery lives through the whole transfer.
  performOnMainLoop(c, [d, completion](CURLcode code) {
    ErrorPtr error = code == CURLE_OK ? nullptr : errorFor(code, *d);
    // Told after this turn of the loop, so that curl is done with the handle.
    RunLoop::main().performDeferred([d, completion, error] {
      if (completion) completion(error);
    });
  });
}

}  // namespace

bool SmtpTransport::isLoopbackServer(const std::string& serverUrl) {
  GUri* uri = g_uri_parse(serverUrl.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  // Only the literal name "localhost" or an IP address counts as loopback; other host names are
  // not resolved and give false.
  std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  g_uri_unref(uri);
  if (host == "localhost") return true;
  GInetAddress* address = g_inet_address_new_from_string(host.c_str());
  if (!address) return false;
  bool loopback = g_inet_address_get_is_loopback(address);
  g_object_unref(address);
  return loopback;
}

void SmtpTransport::send(const MailMessage& message, std::function<void(ErrorPtr)> completion) {
  auto fail = [completion](ErrorPtr e) {
    RunLoop::main().performDeferred([completion, e] {
      if (completion) completion(e);
    });
  };
  auto d = std::make_shared<Delivery>();
  // The message is copied, so filling in the sender leaves the caller's message untouched.
  MailMessage m = message;
  if (m.from.empty()) m.from = account_.sender;
  // Addresses go into the server's commands as they are: none may end the
  // address or start a command.
  if (ErrorPtr unsafe = checkMailAddresses(m)) return fail(unsafe);
  // The envelope sender is the account's sender when it has one, else the message's own From.
  const std::string& from = account_.sender.empty() ? m.from : account_.sender;
  if (from.empty() || !isSafeMailAddress(from))
    return fail(mailError(1, "The mail account has no usable sender address"));
  // libcurl copies string options, so the temporary string may go away after this call.
  curl_easy_setopt(d->easy, CURLOPT_MAIL_FROM, ("<" + from + ">").c_str());
  // To, cc and bcc all go into the envelope, in that order.
  for (auto* list : {&m.to, &m.cc, &m.bcc}) {
    for (const std::string& r : *list)
      d->recipients = curl_slist_append(d->recipients, ("<" + r + ">").c_str());
  }
  if (!d->recipients) return fail(mailError(1, "The mail has no recipient"));
  MailFormatOptions options;
  // Bcc recipients get the mail through the envelope only; their addresses stay out of the
  // headers.
  options.includeBcc = false;
  d->payload = formatMailMessage(m, options);
  d->extraCaFile = account_.extraCaFile;

  // The lambda keeps its own copy of the account and does not reach back into the transport.
  SmtpAccount account = account_;
  if (account.user.empty()) return start(d, account, std::nullopt, std::move(completion));
  lookUpPassword({account.serverUrl, account.user, account.passwordCommand},
                 [d, account, completion](std::optional<std::string> password, ErrorPtr e) {
                   // A failed lookup reports its error, and no connection is made.
                   if (!password) {
                     if (completion) completion(e);
                     return;
                   }
                   start(d, account, password, completion);
                 });
}

}  // namespace flumora::ui
