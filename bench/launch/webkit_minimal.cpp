// The smallest WebKitGTK 6 program that shows a page: a 320x480 window with
// one web view; it prints "loaded" when the page has finished, then runs on
// until it is stopped, as the application's probe does.
//
//   webkit_minimal URL

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  gtk_init();
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 320, 480);
  GtkWidget* view = webkit_web_view_new();
  gtk_window_set_child(GTK_WINDOW(window), view);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     std::printf("loaded\n");
                     std::fflush(stdout);
                   }),
                   nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_window_present(GTK_WINDOW(window));
  g_main_loop_run(loop);
  return 0;
}
