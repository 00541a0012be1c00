/*
 * Connects desktop signals to the application model. Each low-memory warning from the monitor
 * calls the shared application's receiveMemoryWarning. A window's scale factor is pushed to the
 * shared device's screen scale whenever it changes or the window is realized.
 */
#include "platform/gtk/system_events.h"

#include "platform/core/device.h"
#include "platform/ui/application.h"

namespace flumora::gtk {

void forwardMemoryWarnings(GMemoryMonitor* monitor) {
  if (!monitor) return;
  g_signal_connect(monitor, "low-memory-warning",
                   G_CALLBACK(+[](GMemoryMonitor*, GMemoryMonitorWarningLevel, gpointer) {
                     ui::Application::shared().receiveMemoryWarning();
                   }),
                   nullptr);
}

void followScaleFactor(GtkWindow* window) {
  auto update = +[](GtkWidget* w) {
    int scale = gtk_widget_get_scale_factor(w);
    if (scale > 0) Device::shared().setScreenScale(scale);
  };
  g_signal_connect(window, "notify::scale-factor",
                   G_CALLBACK(+[](GObject* o, GParamSpec*, gpointer f) {
                     reinterpret_cast<void (*)(GtkWidget*)>(f)(GTK_WIDGET(o));
                   }),
                   reinterpret_cast<gpointer>(update));
  g_signal_connect(window, "realize", G_CALLBACK(update), nullptr);
  // A window realized before this call has already sent its realize signal, so its scale is read
  // here once.
  if (gtk_widget_get_realized(GTK_WIDGET(window))) update(GTK_WIDGET(window));
}

}  // namespace flumora::gtk
