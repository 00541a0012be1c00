// The smallest WebKitGTK 6 program that refreshes a banner: every INTERVAL
// seconds after an ad has shown it fetches the ad-building script, runs it
// in a hidden web view (kept from one refresh to the next), fetches the ad
// the script names and shows it in a 320x50 view in a window. Both views
// share one page process and one ephemeral network session, as the
// application's banner has. It prints "shown N" each time an ad has
// finished loading, and runs until it is stopped.
//
//   webkit_refresh SCRIPT_URL AD_SERVER_URL INTERVAL

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// What the application's loader hands the script for a 320x50 banner at the
// top of its window (the parameters the script passes on
// unchanged are left out).
constexpr const char* kParameters =
    R"({"slotname":"a14f2c96e03b7d5","ad_frame":)"
    R"({"x":0,"y":0,"w":320,"h":50},"ad_bounds":{"x":0,"y":0,"w":320,"h":50}})";

struct Refresher {
  std::string scriptUrl;
  std::string adServer;
  guint interval = 30;
  SoupSession* soup = soup_session_new();
  WebKitWebView* shown = nullptr;
  WebKitWebView* build = nullptr;
  std::string adUrl;
  int count = 0;

  void fetch(const std::string& url, void (*then)(Refresher*, std::string)) {
    SoupMessage* message = soup_message_new("GET", url.c_str());
    if (!message) return later();
    struct Call {
      Refresher* self;
      void (*then)(Refresher*, std::string);
    };
    soup_session_send_and_read_async(
        soup, message, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* call = static_cast<Call*>(data);
          GBytes* bytes = soup_session_send_and_read_finish(SOUP_SESSION(source), result, nullptr);
          std::string body;
          if (bytes) {
            gsize size = 0;
            const char* text = static_cast<const char*>(g_bytes_get_data(bytes, &size));
            body.assign(text ? text : "", size);
            g_bytes_unref(bytes);
          }
          if (body.empty()) {
            call->self->later();
          } else {
            call->then(call->self, std::move(body));
          }
          delete call;
        },
        new Call{this, then});
    g_object_unref(message);
  }

  void refresh() {
    fetch(scriptUrl, [](Refresher* self, std::string script) {
      std::string page = "<html><head><script>" + script + "</script><script>ADSDK_buildAdURL(" +
                         kParameters + ");</script></head><body></body></html>";
      webkit_web_view_load_html(self->build, page.c_str(), self->adServer.c_str());
    });
  }

  // The script's answer: a navigation to admsg://sdk/loadAdURL?url=...
  void answered(const char* uri) {
    std::string url;
    if (GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr)) {
      if (const char* query = g_uri_get_query(parsed)) {
        if (GHashTable* q = g_uri_parse_params(query, -1, "&", G_URI_PARAMS_NONE, nullptr)) {
          if (auto* u = static_cast<const char*>(g_hash_table_lookup(q, "url"))) url = u;
          g_hash_table_unref(q);
        }
      }
      g_uri_unref(parsed);
    }
    if (url.empty()) return later();
    adUrl = url;
    fetch(url, [](Refresher* self, std::string html) {
      webkit_web_view_load_html(self->shown, html.c_str(), self->adUrl.c_str());
    });
  }

  void later() {
    g_timeout_add_seconds(
        interval,
        [](gpointer data) -> gboolean {
          static_cast<Refresher*>(data)->refresh();
          return G_SOURCE_REMOVE;
        },
        this);
  }
};

gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                      gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!g_str_has_prefix(uri, "admsg:")) return FALSE;
  webkit_policy_decision_ignore(decision);
  static_cast<Refresher*>(data)->answered(uri);
  return TRUE;
}

void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* self = static_cast<Refresher*>(data);
  std::printf("shown %d\n", ++self->count);
  std::fflush(stdout);
  self->later();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  gtk_init();
  auto* r = new Refresher();
  r->scriptUrl = argv[1];
  r->adServer = argv[2];
  r->interval = guint(std::max(1, std::atoi(argv[3])));

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  WebKitNetworkSession* session = webkit_network_session_new_ephemeral();
  r->shown = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session,
                                          "settings", settings, nullptr));
  r->build = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", r->shown, "settings", settings, nullptr));
  g_object_ref_sink(r->build);
  g_signal_connect(r->build, "decide-policy", G_CALLBACK(decidePolicy), r);
  g_signal_connect(r->shown, "load-changed", G_CALLBACK(loadChanged), r);

  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 320, 50);
  gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(r->shown));
  gtk_window_present(GTK_WINDOW(window));
  r->refresh();
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
