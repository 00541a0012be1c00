#include "platform/ui/mail_transport.h"

#include <gio/gio.h>

#include <cstdlib>
#include <vector>

#include "platform/core/files.h"
#include "platform/core/run_loop.h"

namespace flumora::ui {

namespace {

std::optional<std::string> dataFolder() {
  auto docs = documentsDirectory();  // <data>/<application id>/Documents
  if (!docs) return std::nullopt;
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

ErrorPtr mailError(long code, std::string text, ErrorPtr underlying = nullptr) {
  return Error::make(std::string(kMailErrorDomain), code, text, std::move(underlying));
}

ErrorPtr fromGError(GError* e) {
  ErrorPtr err = Error::make(g_quark_to_string(e->domain), e->code, e->message);
  g_error_free(e);
  return err;
}

// One SMTP conversation: each step writes a command and reads the reply.
struct SmtpSession : std::enable_shared_from_this<SmtpSession> {
  std::string host;
  std::string from;
  std::vector<std::string> recipients;
  std::string data;
  std::function<void(ErrorPtr)> completion;
  GSocketConnection* connection = nullptr;
  GDataInputStream* in = nullptr;
  GCancellable* cancellable = g_cancellable_new();
  std::vector<std::pair<std::string, int>> steps;  // command, expected reply class (2 or 3)
  size_t next = 0;
  std::string reply;

  ~SmtpSession() {
    if (in) g_object_unref(in);
    if (connection) {
      g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
      g_object_unref(connection);
    }
    g_object_unref(cancellable);
  }

  void finish(ErrorPtr e) {
    if (!completion) return;
    auto fn = std::move(completion);
    completion = nullptr;
    fn(std::move(e));
  }

  bool write(const std::string& text) {
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
    GError* e = nullptr;
    if (!g_output_stream_write_all(out, text.data(), text.size(), nullptr, cancellable, &e)) {
      finish(fromGError(e));
      return false;
    }
    return true;
  }

  // Reads a whole (possibly multi-line) reply, then `then(code)`.
  void readReply(std::function<void(int)> then) {
    auto self = shared_from_this();
    struct Ctx {
      std::shared_ptr<SmtpSession> s;
      std::function<void(int)> then;
    };
    g_data_input_stream_read_line_async(
        in, G_PRIORITY_DEFAULT, cancellable,
        [](GObject* src, GAsyncResult* res, gpointer p) {
          std::unique_ptr<Ctx> ctx(static_cast<Ctx*>(p));
          GError* e = nullptr;
          gsize len = 0;
          char* line =
              g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(src), res, &len, &e);
          if (!line) {
            ctx->s->finish(e ? fromGError(e)
                             : mailError(2, "The mail server closed the connection"));
            return;
          }
          std::string l(line, len);
          g_free(line);
          if (!l.empty() && l.back() == '\r') l.pop_back();
          ctx->s->reply += l + "\n";
          if (l.size() >= 4 && l[3] == '-') {
            ctx->s->readReply(std::move(ctx->then));
            return;
          }
          int code = l.size() >= 3 ? std::atoi(l.substr(0, 3).c_str()) : 0;
          ctx->then(code);
        },
        new Ctx{self, std::move(then)});
  }

  void runStep() {
    if (next >= steps.size()) {
      finish(nullptr);
      return;
    }
    std::string command = steps[next].first;
    int expected = steps[next].second;
    ++next;
    reply.clear();
    if (!write(command)) return;
    auto self = shared_from_this();
    readReply([self, expected, command](int code) {
      if (code / 100 != expected) {
        self->finish(mailError(code, "The mail server refused: " + self->reply));
        return;
      }
      self->runStep();
    });
  }

  void start(const std::string& url, double timeout) {
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri || !g_uri_get_host(uri)) {
      if (uri) g_uri_unref(uri);
      finish(mailError(1, "Not a mail server URL: " + url));
      return;
    }
    bool tls = g_strcmp0(g_uri_get_scheme(uri), "smtps") == 0;
    host = g_uri_get_host(uri);
    int port = g_uri_get_port(uri) > 0 ? g_uri_get_port(uri) : (tls ? 465 : 25);
    g_uri_unref(uri);
    GSocketClient* client = g_socket_client_new();
    g_socket_client_set_timeout(client, guint(timeout));
    g_socket_client_set_tls(client, tls);
    auto* keep = new std::shared_ptr<SmtpSession>(shared_from_this());
    g_socket_client_connect_to_host_async(
        client, host.c_str(), guint16(port), cancellable,
        [](GObject* src, GAsyncResult* res, gpointer p) {
          std::unique_ptr<std::shared_ptr<SmtpSession>> s(
              static_cast<std::shared_ptr<SmtpSession>*>(p));
          GError* e = nullptr;
          GSocketConnection* c =
              g_socket_client_connect_to_host_finish(G_SOCKET_CLIENT(src), res, &e);
          g_object_unref(src);
          if (!c) {
            (*s)->finish(fromGError(e));
            return;
          }
          (*s)->connection = c;
          (*s)->in = g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(c)));
          g_data_input_stream_set_newline_type((*s)->in, G_DATA_STREAM_NEWLINE_TYPE_ANY);
          auto self = *s;
          self->readReply([self](int code) {
            if (code != 220) {
              self->finish(mailError(code, "The mail server did not greet: " + self->reply));
              return;
            }
            self->runStep();
          });
        },
        keep);
  }
};

// Completes on the next pass of the main loop, as a real delivery would.
void completeLater(std::function<void(ErrorPtr)> completion, ErrorPtr error) {
  RunLoop::main().performDeferred([completion = std::move(completion), error] {
    if (completion) completion(error);
  });
}

// Lines that begin with a dot get a second one (RFC 5321 transparency).
std::string dotStuffed(const std::string& message) {
  std::string out;
  bool lineStart = true;
  for (char c : message) {
    if (lineStart && c == '.') out += '.';
    out += c;
    lineStart = c == '\n';
  }
  if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) out += "\r\n";
  return out;
}

}  // namespace

void MaildirTransport::send(const MailMessage& message, std::function<void(ErrorPtr)> completion) {
  ErrorPtr error = checkMailAddresses(message);
  if (!error) deliverToMaildir(folder_, formatMailMessage(message), &error);
  completeLater(std::move(completion), error);
}

void SmtpTransport::send(const MailMessage& message, std::function<void(ErrorPtr)> completion) {
  // Addresses go into the commands as they are.
  if (ErrorPtr unsafe = checkMailAddresses(message))
    return completeLater(std::move(completion), unsafe);
  auto s = std::make_shared<SmtpSession>();
  s->completion = std::move(completion);
  MailFormatOptions options;
  options.includeBcc = false;
  std::string text = formatMailMessage(message, options);
  std::string from =
      message.from.empty() ? std::string(g_get_user_name()) + "@localhost" : message.from;
  const char* me = g_get_host_name();
  s->steps.emplace_back(std::string("EHLO ") + (me && *me ? me : "localhost") + "\r\n", 2);
  s->steps.emplace_back("MAIL FROM:<" + from + ">\r\n", 2);
  for (auto* list : {&message.to, &message.cc, &message.bcc}) {
    for (auto& r : *list) s->steps.emplace_back("RCPT TO:<" + r + ">\r\n", 2);
  }
  s->steps.emplace_back("DATA\r\n", 3);
  s->steps.emplace_back(dotStuffed(text) + ".\r\n", 2);
  s->steps.emplace_back("QUIT\r\n", 2);
  s->start(url_, timeoutSeconds);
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
  if (const char* url = std::getenv("FLUMORA_SMTP_URL"); url && *url)
    return std::make_shared<SmtpTransport>(url);
  if (auto outbox = outboxFolder()) return std::make_shared<MaildirTransport>(*outbox);
  return nullptr;
}

void setDefaultMailTransport(MailTransportPtr transport) {
  setting().set = true;
  setting().transport = std::move(transport);
}

}  // namespace flumora::ui
