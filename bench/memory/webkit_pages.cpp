// The smallest WebKitGTK 6 program that shows a given set of pages: one window
// holding one web view per page, each of the given size, each showing the
// given document with the given address as its base. Once every page has
// finished and a few seconds have passed it prints "settled N" and runs on
// until it is stopped. A page's navigation to a scheme that is not the web's
// (the Like button's messages) is not followed, as the application does not
// follow it: the engine would otherwise start a process for it. The pages
// marked as content from outside share a second, ephemeral network session,
// as the application's ad views do: their isolation is a feature, measured
// alike on both sides.
//
//   webkit_pages FOLDER     (FOLDER/N.html, N.url, N.size, N.outside for N = 0, 1, ...)

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

int pending = 0;
int pages = 0;

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

GtkWidget* outsideView() {
  static WebKitNetworkSession* outside = webkit_network_session_new_ephemeral();
  return GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", outside, nullptr));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  gtk_init();
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 320, 480);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_window_set_child(GTK_WINDOW(window), box);
  for (;; ++pages) {
    std::string base = std::string(argv[1]) + "/" + std::to_string(pages);
    std::ifstream size(base + ".size");
    if (!size) break;
    int w = 0, h = 0;
    size >> w >> h;
    std::string url = slurp(base + ".url");
    while (!url.empty() && url.back() == '\n') url.pop_back();
    GtkWidget* view = std::ifstream(base + ".outside") ? outsideView() : webkit_web_view_new();
    // Drawn in software, as the application draws its web views.
    webkit_settings_set_hardware_acceleration_policy(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
        WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    gtk_widget_set_size_request(view, w > 0 ? w : 1, h > 0 ? h : 1);
    gtk_box_append(GTK_BOX(box), view);
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer) {
                       // Only each page's first finish counts.
                       if (event != WEBKIT_LOAD_FINISHED || g_object_get_data(G_OBJECT(v), "done"))
                         return;
                       g_object_set_data(G_OBJECT(v), "done", GINT_TO_POINTER(1));
                       if (--pending != 0) return;
                       g_timeout_add_seconds(
                           5,
                           [](gpointer) -> gboolean {
                             std::printf("settled %d\n", pages);
                             std::fflush(stdout);
                             return G_SOURCE_REMOVE;
                           },
                           nullptr);
                     }),
                     nullptr);
    g_signal_connect(
        view, "decide-policy",
        G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer) -> gboolean {
          if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
          WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
              WEBKIT_NAVIGATION_POLICY_DECISION(decision));
          const char* uri =
              webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
          char* scheme = g_uri_parse_scheme(uri);
          bool web = scheme && (g_str_equal(scheme, "http") || g_str_equal(scheme, "https") ||
                                g_str_equal(scheme, "about"));
          g_free(scheme);
          if (web) return FALSE;
          webkit_policy_decision_ignore(decision);
          return TRUE;
        }),
        nullptr);
    ++pending;
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), slurp(base + ".html").c_str(),
                              url.empty() ? nullptr : url.c_str());
  }
  if (pages == 0) return 2;
  gtk_window_present(GTK_WINDOW(window));
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
