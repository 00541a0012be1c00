// The stand-in for the content sites the application shows: the maker's
// content site, the microblogging page, the social network's public page, the
// film database's mobile site and the radio directory. Each site is a folder
// of static files served on its own loopback port, so the application's
// configuration can name each "host" separately.
//
//   flumora-content-service [--sites DIR] [--tls-cert PEM --tls-key PEM]
//                           [--site NAME=PORT[:tls]]...
//
// Without --site it serves every folder of DIR on an ephemeral port each.
// When a site is listening it prints "listening NAME URL", and "ready" once all are.
//
// For tests every site also answers:
//   /.stand-in/requests?path=P   how many requests for path P it has had
//   any path with ?stall=1       never answers
//   any file with ?max-age=N     may be cached for N seconds (others: no-cache)
// A playlist (.pls) names the origin it was asked from wherever it says
// "{origin}"; /stream/<name> is a short tone of our own (WAV).

#include <gio/gio.h>
#include <glib-unix.h>
#include <libsoup/soup.h>

#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Site {
  std::string name;
  std::string root;  // canonical folder
  int port = 0;
  bool tls = false;
  SoupServer* server = nullptr;
  std::map<std::string, int> requests;  // by path
};

const char* mimeTypeFor(const fs::path& file) {
  static const std::map<std::string, const char*> types = {
      {".html", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".pls", "audio/x-scpls"},
      {".txt", "text/plain; charset=utf-8"},
      {".wav", "audio/x-wav"},
  };
  auto it = types.find(file.extension().string());
  // Extensionless pages ("/tessivor") are HTML.
  return it != types.end() ? it->second : "text/html; charset=utf-8";
}

// The file a request path names inside root, or empty when it names none or
// would leave the folder.
std::string resolve(const std::string& root, const char* requestPath) {
  std::string rel = requestPath && *requestPath ? requestPath : "/";
  for (const auto& part : fs::path(rel)) {
    if (part == "..") return {};
  }
  std::error_code ec;
  fs::path candidate = fs::path(root) / fs::path(rel).relative_path();
  if (fs::is_directory(candidate, ec)) candidate /= "index.html";
  fs::path real = fs::canonical(candidate, ec);
  if (ec) return {};
  std::string s = real.string();
  if (s.compare(0, root.size(), root) != 0 || (s.size() > root.size() && s[root.size()] != '/'))
    return {};
  if (!fs::is_regular_file(real, ec)) return {};
  return s;
}

// Two seconds of a 440 Hz tone: 8 kHz, 8-bit mono PCM in a WAV file.
std::string toneWav() {
  const uint32_t rate = 8000, samples = 2 * rate;
  std::string wav;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) wav += char((v >> (8 * i)) & 0xff);
  };
  auto u16 = [&](uint16_t v) {
    wav += char(v & 0xff);
    wav += char(v >> 8);
  };
  wav += "RIFF";
  u32(36 + samples);
  wav += "WAVEfmt ";
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(rate);
  u32(rate);  // bytes per second
  u16(1);     // block size
  u16(8);     // bits per sample
  wav += "data";
  u32(samples);
  for (uint32_t i = 0; i < samples; ++i)
    wav += char(128 + int(60 * std::sin(2 * M_PI * 440 * i / rate)));
  return wav;
}

std::string queryValue(GHashTable* query, const char* key) {
  const char* v = query ? static_cast<const char*>(g_hash_table_lookup(query, key)) : nullptr;
  return v ? v : "";
}

std::string originOf(SoupServerMessage* msg) {
  GUri* uri = soup_server_message_get_uri(msg);
  return std::string(g_uri_get_scheme(uri)) + "://" + g_uri_get_host(uri) + ":" +
         std::to_string(g_uri_get_port(uri));
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

void serve(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query,
           gpointer data) {
  auto* site = static_cast<Site*>(data);
  std::string requestPath = path ? path : "/";
  if (requestPath == "/.stand-in/requests") {
    std::string count = std::to_string(site->requests[queryValue(query, "path")]);
    soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
    soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_COPY, count.data(),
                                     count.size());
    return;
  }
  ++site->requests[requestPath];
  if (queryValue(query, "stall") == "1") {
    soup_server_message_pause(msg);  // until the client gives up
    return;
  }
  if (requestPath.rfind("/stream/", 0) == 0) {
    static const std::string tone = toneWav();
    soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
    soup_server_message_set_response(msg, "audio/x-wav", SOUP_MEMORY_STATIC, tone.data(),
                                     tone.size());
    return;
  }
  const char* method = soup_server_message_get_method(msg);
  if (strcmp(method, "GET") != 0 && strcmp(method, "HEAD") != 0) {
    soup_server_message_set_status(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
    return;
  }
  std::string file = resolve(site->root, path);
  gchar* contents = nullptr;
  gsize length = 0;
  if (file.empty() || !g_file_get_contents(file.c_str(), &contents, &length, nullptr)) {
    static const char kNotFound[] = "<!DOCTYPE html><title>Not found</title><p>Not found.</p>";
    soup_server_message_set_status(msg, SOUP_STATUS_NOT_FOUND, nullptr);
    soup_server_message_set_response(msg, "text/html; charset=utf-8", SOUP_MEMORY_STATIC, kNotFound,
                                     sizeof kNotFound - 1);
    return;
  }
  soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
  std::string maxAge = queryValue(query, "max-age");
  std::string cacheControl = maxAge.empty() ? "no-cache" : "max-age=" + maxAge;
  soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Cache-Control",
                               cacheControl.c_str());
  if (fs::path(file).extension() == ".pls") {
    std::string text(contents, length);
    g_free(contents);
    replaceAll(text, "{origin}", originOf(msg));
    soup_server_message_set_response(msg, mimeTypeFor(file), SOUP_MEMORY_COPY, text.data(),
                                     text.size());
    return;
  }
  soup_server_message_set_response(msg, mimeTypeFor(file), SOUP_MEMORY_TAKE, contents, length);
}

int usage(const char* self, int status) {
  std::fprintf(
      status ? stderr : stdout,
      "usage: %s [--sites DIR] [--tls-cert PEM --tls-key PEM] [--site NAME=PORT[:tls]]...\n"
      "Serves each folder of DIR (default: the sites folder next to this program's source)\n"
      "on 127.0.0.1; PORT 0 picks a free port. Prints \"listening NAME URL\" per site.\n",
      self);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::string sitesDir = FLUMORA_CONTENT_SITES_DIR;
  std::string certFile, keyFile;
  std::vector<Site> sites;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--help" || a == "-h") return usage(argv[0], 0);
    if (a == "--sites") {
      sitesDir = next();
    } else if (a == "--tls-cert") {
      certFile = next();
    } else if (a == "--tls-key") {
      keyFile = next();
    } else if (a == "--site") {
      std::string siteArg = next();
      auto eq = siteArg.find('=');
      if (eq == std::string::npos) return usage(argv[0], 2);
      Site s;
      s.name = siteArg.substr(0, eq);
      std::string rest = siteArg.substr(eq + 1);
      if (rest.size() > 4 && rest.compare(rest.size() - 4, 4, ":tls") == 0) {
        s.tls = true;
        rest.resize(rest.size() - 4);
      }
      char* end = nullptr;
      long port = std::strtol(rest.c_str(), &end, 10);
      if (rest.empty() || *end || port < 0 || port > 65535) return usage(argv[0], 2);
      s.port = int(port);
      sites.push_back(s);
    } else {
      return usage(argv[0], 2);
    }
  }
  std::error_code ec;
  fs::path base = fs::canonical(sitesDir, ec);
  if (ec) {
    std::fprintf(stderr, "no sites folder at %s\n", sitesDir.c_str());
    return 1;
  }
  if (sites.empty()) {
    for (const auto& entry : fs::directory_iterator(base))
      if (entry.is_directory())
        sites.push_back({entry.path().filename().string(), {}, 0, false, nullptr, {}});
  }

  GTlsCertificate* identity = nullptr;
  if (!certFile.empty()) {
    GError* error = nullptr;
    identity = g_tls_certificate_new_from_files(certFile.c_str(), keyFile.c_str(), &error);
    if (!identity) {
      std::fprintf(stderr, "cannot read the TLS identity: %s\n", error->message);
      g_error_free(error);
      return 1;
    }
  }

  for (Site& s : sites) {
    s.root = (base / s.name).string();
    if (!fs::is_directory(s.root)) {
      std::fprintf(stderr, "no site folder %s\n", s.root.c_str());
      return 1;
    }
    if (s.tls && !identity) {
      std::fprintf(stderr, "site %s wants TLS: give --tls-cert and --tls-key\n", s.name.c_str());
      return 1;
    }
    s.server = s.tls ? soup_server_new("tls-certificate", identity, nullptr)
                     : soup_server_new(nullptr, nullptr);
    soup_server_add_handler(s.server, nullptr, serve, &s, nullptr);
    GError* error = nullptr;
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, guint16(s.port));
    bool ok = soup_server_listen(
        s.server, address, s.tls ? SOUP_SERVER_LISTEN_HTTPS : SoupServerListenOptions(0), &error);
    g_object_unref(address);
    g_object_unref(loopback);
    if (!ok) {
      std::fprintf(stderr, "site %s cannot listen on port %d: %s\n", s.name.c_str(), s.port,
                   error->message);
      g_error_free(error);
      return 1;
    }
    GSList* uris = soup_server_get_uris(s.server);
    char* uri = g_uri_to_string(static_cast<GUri*>(uris->data));
    std::printf("listening %s %s\n", s.name.c_str(), uri);
    g_free(uri);
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  std::printf("ready\n");
  std::fflush(stdout);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(
      SIGTERM,
      [](gpointer l) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_unix_signal_add(
      SIGINT,
      [](gpointer l) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_main_loop_run(loop);
  for (Site& s : sites) g_object_unref(s.server);
  if (identity) g_object_unref(identity);
  g_main_loop_unref(loop);
  return 0;
}
