/*
 * Finds the mail password, either by running the configured command or by asking the desktop
 * keyring through libsecret; an empty PasswordSource::command picks the keyring. On both paths the
 * caller's callback is handed to GLib as heap-allocated user data, and the completion callback
 * takes it back into a unique_ptr, so it is freed after its single call. Errors are in
 * kMailErrorDomain with code 10. When the command cannot be parsed or started, done runs before
 * lookUpPassword returns.
 */
#include "platform/ui/mail_password.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <memory>

#include "platform/ui/mail_message.h"

namespace flumora::ui {

namespace {

using Done = std::function<void(std::optional<std::string>, ErrorPtr)>;

ErrorPtr passwordError(const std::string& text) {
  return Error::make(std::string(kMailErrorDomain), 10, text);
}

const SecretSchema* keyringSchema() {
  // Matches entries whatever schema stored them (secret-tool's included).
  static const SecretSchema schema = {"org.flumora.Flumora.Mail",
                                      SECRET_SCHEMA_DONT_MATCH_NAME,
                                      {{kKeyringServerAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {kKeyringUserAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

void runCommand(const std::string& command, Done done) {
  GError* e = nullptr;
  gchar** argv = nullptr;
  // The command is split by GLib's shell rules but never run by a shell, so quotes group words and
  // nothing is expanded.
  if (!g_shell_parse_argv(command.c_str(), nullptr, &argv, &e)) {
    done(std::nullopt, passwordError(std::string("Bad password command: ") + e->message));
    g_error_free(e);
    return;
  }
  // Only standard output is piped; standard error stays the process's own.
  GSubprocess* p = g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_STDOUT_PIPE, &e);
  g_strfreev(argv);
  if (!p) {
    done(std::nullopt,
         passwordError(std::string("Cannot run the password command: ") + e->message));
    g_error_free(e);
    return;
  }
  g_subprocess_communicate_utf8_async(
      p, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> done(static_cast<Done*>(data));
        GSubprocess* p = G_SUBPROCESS(source);
        char* out = nullptr;
        GError* e = nullptr;
        bool ok = g_subprocess_communicate_utf8_finish(p, result, &out, nullptr, &e);
        // Success needs a normal exit with status 0; a signal or a non-zero status counts as
        // failure, whatever was printed.
        bool exited = ok && g_subprocess_get_if_exited(p) && g_subprocess_get_exit_status(p) == 0;
        std::string text = out ? out : "";
        g_free(out);
        g_object_unref(p);
        if (e) g_error_free(e);
        if (!exited) {
          (*done)(std::nullopt, passwordError("The password command failed"));
          return;
        }
        // Only the first line counts, with a trailing CR trimmed. With no newline, find gives npos
        // and the whole text is kept; empty output gives an empty password, not an error.
        std::string line = text.substr(0, text.find('\n'));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        (*done)(line, nullptr);
      },
      new Done(std::move(done)));
}

}  // namespace

void lookUpPassword(const PasswordSource& source, Done done) {
  if (!source.command.empty()) {
    runCommand(source.command, std::move(done));
    return;
  }
  // The attributes follow as name-value pairs ended by nullptr, matching the server URL and the
  // user.
  secret_password_lookup(
      keyringSchema(), nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> done(static_cast<Done*>(data));
        GError* e = nullptr;
        gchar* password = secret_password_lookup_finish(result, &e);
        if (!password) {
          // A null password without an error means that no entry matched.
          std::string why = e ? e->message : "no entry for this server and user";
          if (e) g_error_free(e);
          (*done)(std::nullopt, passwordError("No mail password in the keyring: " + why));
          return;
        }
        std::string value = password;
        secret_password_free(password);
        (*done)(value, nullptr);
      },
      new Done(std::move(done)), kKeyringServerAttribute, source.serverUrl.c_str(),
      kKeyringUserAttribute, source.user.c_str(), nullptr);
}

}  // namespace flumora::ui
