// flumora-social-service: the social network's stand-in on 127.0.0.1.
//
//   flumora-social-service [--port N] [--state-dir DIR] [--http]
//                          [--password TEXT] [--expires-in SECONDS]
//
// Prints "listening <origin>" once it accepts connections, and runs until
// it is interrupted or terminated.

#include <glib-unix.h>
#include <libsoup/soup.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "service_identity.h"
#include "social_service.h"

namespace {

// Parsed command line: the port defaults to 47801, `stateDir` stays empty until it is defaulted
// after parsing, and `settings` goes to the service unchanged.
struct Options {
  int port = 47801;
  std::string stateDir;
  bool http = false;
  social_service::Settings settings;
};

// Prints the problem and the usage text to stderr and returns exit status 2, so callers can simply
// `return usage(...)` from main.
int usage(const char* problem) {
  std::fprintf(stderr,
               "flumora-social-service: %s\n"
               "usage: flumora-social-service [--port N] [--state-dir DIR] [--http]\n"
               "                              [--password TEXT] [--expires-in SECONDS]\n",
               problem);
  return 2;
}

// Accepts a base-10 number with nothing trailing and a value of zero or more: "12" gives 12, while
// "", "12x" and "-3" give nothing.
std::optional<long> number(const char* text) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < 0) return std::nullopt;
  return v;
}

std::string defaultStateDir() {
  return std::string(g_get_user_state_dir()) + "/flumora/social-service";
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Consumes the next argument by advancing `i`, so the loop does not read it again as a flag;
    // it yields null when the flag is the last argument.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--http") {
      o.http = true;
    } else if (arg == "--port" || arg == "--expires-in") {
      const char* v = value();
      std::optional<long> n = v ? number(v) : std::nullopt;
      // Only --port has an upper bound (65535); --expires-in accepts any non-negative long.
      if (!n || (arg == "--port" && *n > 65535)) return usage(("bad value for " + arg).c_str());
      if (arg == "--port")
        o.port = int(*n);
      else
        o.settings.expiresIn = *n;
    } else if (arg == "--state-dir" || arg == "--password") {
      const char* v = value();
      if (!v || !*v) return usage(("missing value for " + arg).c_str());
      (arg == "--state-dir" ? o.stateDir : o.settings.password) = v;
    } else {
      return usage(("unknown argument " + arg).c_str());
    }
  }
  // The default is a folder under the user's state directory, as given by GLib.
  if (o.stateDir.empty()) o.stateDir = defaultStateDir();

  // The identity is made (or reused) even for plain http: the other stand-ins
  // that share the state folder serve https with it.
  std::string problem;
  auto identity = social_service::loadOrCreateIdentity(o.stateDir, &problem);
  if (!identity) {
    std::fprintf(stderr, "flumora-social-service: %s\n", problem.c_str());
    return 1;
  }
  SoupServer* server = nullptr;
  int listenFlags = SOUP_SERVER_LISTEN_IPV4_ONLY;
  if (o.http) {
    server = SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, nullptr));
  } else {
    // The certificate and its key are joined into one PEM text, because the certificate is built
    // from a single buffer that must hold both.
    std::string pem = identity->server.certificatePem + identity->server.privateKeyPem;
    GError* error = nullptr;
    GTlsCertificate* cert = g_tls_certificate_new_from_pem(pem.c_str(), -1, &error);
    if (!cert) {
      std::fprintf(stderr, "flumora-social-service: %s\n", error->message);
      return 1;
    }
    server = SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, "tls-certificate", cert, nullptr));
    // The server keeps its own reference through the property, so the local one can be dropped
    // here.
    g_object_unref(cert);
    listenFlags |= SOUP_SERVER_LISTEN_HTTPS;
  }

  social_service::SocialService service(o.settings);
  // Handlers are installed before listening, so no request can arrive while the server has no
  // handler.
  service.attach(server);

  GError* error = nullptr;
  if (!soup_server_listen_local(server, guint(o.port), SoupServerListenOptions(listenFlags),
                                &error)) {
    std::fprintf(stderr, "flumora-social-service: cannot listen on port %d: %s\n", o.port,
                 error->message);
    return 1;
  }
  // The port is read back from the server, because --port 0 lets the system choose one; the
  // printed line then names the real port.
  GSList* uris = soup_server_get_uris(server);
  int port = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  std::printf("listening %s://127.0.0.1:%d\n", o.http ? "http" : "https", port);
  // Flushed at once, because a process reading this output through a pipe waits for the
  // "listening" line.
  std::fflush(stdout);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // Each signal source removes itself after firing once; the first SIGINT or SIGTERM ends the
  // loop.
  auto quit = [](gpointer l) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(l));
    return G_SOURCE_REMOVE;
  };
  g_unix_signal_add(SIGINT, quit, loop);
  g_unix_signal_add(SIGTERM, quit, loop);
  g_main_loop_run(loop);

  // Stops listening and closes connections before the server object is released.
  soup_server_disconnect(server);
  g_object_unref(server);
  g_main_loop_unref(loop);
  return 0;
}
