/* A GTK application whose window shows a label and a banner.
 * cc banner-host.c $(pkg-config --cflags --libs flumora-ads-1) -o banner-host */
#include <flumora-ads.h>

/* Runs on each ad-received emission and prints the refresh interval the banner reports at that
   moment, rounded to whole seconds by the %.0f format. */
static void on_ad_received(FlumoraAdsBanner* banner, gpointer user_data) {
  g_print("ad received (refresh every %.0f s)\n", flumora_ads_banner_get_refresh_interval(banner));
}

/* Only prints the message of the error that ad-failed carries; the window and the banner stay as
   they are. */
static void on_ad_failed(FlumoraAdsBanner* banner, GError* error, gpointer user_data) {
  g_print("no ad: %s\n", error->message);
}

/* Initialisation has to succeed before any banner is made. When it fails, the error is printed and
   freed and the function returns before it creates a window. */
static void activate(GtkApplication* app, gpointer user_data) {
  GError* error = NULL;
  if (!flumora_ads_init(NULL, &error)) {
    g_printerr("%s\n", error->message);
    g_error_free(error);
    return;
  }
  GtkWidget* window = gtk_application_window_new(app);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* label = gtk_label_new("Hello from the host");
  /* The label takes all spare vertical space, which keeps the banner at the bottom of the window. */
  gtk_widget_set_vexpand(label, TRUE);
  GtkWidget* banner = flumora_ads_banner_new();
  g_signal_connect(banner, "ad-received", G_CALLBACK(on_ad_received), NULL);
  g_signal_connect(banner, "ad-failed", G_CALLBACK(on_ad_failed), NULL);
  gtk_box_append(GTK_BOX(box), label);
  gtk_box_append(GTK_BOX(box), banner);
  gtk_window_set_child(GTK_WINDOW(window), box);
  gtk_window_set_default_size(GTK_WINDOW(window), 360, 480);
  gtk_window_present(GTK_WINDOW(window));
  /* Loading starts only after the window is presented. Both signals are connected earlier, so the
     first result reaches the handlers. */
  flumora_ads_banner_load(FLUMORA_ADS_BANNER(banner), NULL);
}

/* Activation does all the work; the application object is released once run returns, and run's
   status becomes the exit status. */
int main(int argc, char** argv) {
  GtkApplication* app = gtk_application_new("org.example.BannerHost", G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(app, "activate", G_CALLBACK(activate), NULL);
  int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  return status;
}
