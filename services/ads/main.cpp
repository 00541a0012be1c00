// flumora-ad-service: the ad network's stand-in on 127.0.0.1.
//
//   flumora-ad-service [--port N] [--ad-port N] [--refresh SECONDS] [--state-dir DIR]
//                      [--hostile]
//
// --hostile also serves the hostile creatives the end-to-end tests attack the
// application with (hostile_pages.h); never for the demo.
//
// Prints "listening <origin>" (the script host's) once it accepts
// connections, and runs until it is interrupted or terminated.

#include <glib-unix.h>
#include <libsoup/soup.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "ad_service.h"

namespace {

int usage(const char* problem) {
  std::fprintf(stderr,
               "flumora-ad-service: %s\n"
               "usage: flumora-ad-service [--port N] [--ad-port N] [--refresh SECONDS] "
               "[--state-dir DIR] [--hostile]\n",
               problem);
  return 2;
}

std::optional<long> port(const char* text) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < 0 || v > 65535) return std::nullopt;
  return v;
}

// Listens on 127.0.0.1:port and returns the port it got, or -1.
int listen(SoupServer* server, int wanted) {
  GError* error = nullptr;
  if (!soup_server_listen_local(server, guint(wanted), SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    std::fprintf(stderr, "flumora-ad-service: cannot listen on port %d: %s\n", wanted,
                 error->message);
    g_error_free(error);
    return -1;
  }
  GSList* uris = soup_server_get_uris(server);
  int got = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return got;
}

}  // namespace

int main(int argc, char** argv) {
  int scriptPort = 47820;
  std::optional<int> adPort;
  std::string refresh = "30";
  bool hostile = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--hostile") {
      hostile = true;
      continue;
    }
    const char* v = i + 1 < argc ? argv[++i] : nullptr;
    if (!v) return usage(("missing value for " + arg).c_str());
    if (arg == "--port" || arg == "--ad-port") {
      std::optional<long> n = port(v);
      if (!n) return usage(("bad value for " + arg).c_str());
      (arg == "--port" ? scriptPort : adPort.emplace()) = int(*n);
    } else if (arg == "--refresh") {
      char* end = nullptr;
      double seconds = g_ascii_strtod(v, &end);
      // 0 is the answer that stops a banner's refreshes.
      if (!*v || *end || !(seconds >= 0)) return usage("bad value for --refresh");
      refresh = v;
    } else if (arg == "--state-dir") {
      // Accepted like the other stand-ins'; everything is kept in memory.
    } else {
      return usage(("unknown argument " + arg).c_str());
    }
  }

  // Broken answers write to clients that may have gone.
  std::signal(SIGPIPE, SIG_IGN);
  ad_service::AdService service;
  service.setDefaultRefresh(refresh);
  service.setHostile(hostile);
  SoupServer* scriptServer = SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, nullptr));
  service.attach(scriptServer);
  int gotScript = listen(scriptServer, scriptPort);
  if (gotScript < 0) return 1;
  std::string scriptOrigin = "http://127.0.0.1:" + std::to_string(gotScript);
  service.setScriptOrigin(scriptOrigin);

  // Without --ad-port the ad server shares the script host's port.
  SoupServer* adServer = nullptr;
  std::string adOrigin = scriptOrigin;
  if (adPort) {
    adServer = SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, nullptr));
    service.attach(adServer);
    int gotAd = listen(adServer, *adPort);
    if (gotAd < 0) return 1;
    adOrigin = "http://127.0.0.1:" + std::to_string(gotAd);
  }
  service.setAdServerOrigin(adOrigin);
  std::printf("ad server %s\nlistening %s\n", adOrigin.c_str(), scriptOrigin.c_str());
  std::fflush(stdout);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  auto quit = [](gpointer l) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(l));
    return G_SOURCE_REMOVE;
  };
  g_unix_signal_add(SIGINT, quit, loop);
  g_unix_signal_add(SIGTERM, quit, loop);
  g_main_loop_run(loop);

  for (SoupServer* s : {scriptServer, adServer}) {
    if (!s) continue;
    soup_server_disconnect(s);
    g_object_unref(s);
  }
  g_main_loop_unref(loop);
  return 0;
}
